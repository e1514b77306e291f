#pragma once

// How a reply is put together from what libcurl hands over: the header fields line by line (a
// new status line starts the reply over, so an interim 100 leaves nothing behind), the body up
// to the transfer's size limit, and, once the transfer ended, its status, final URL and media
// type. Neither the header fields nor the body ever grow past the limit: the write that would
// pass it ends the transfer instead.

#include <cstddef>

#include "platform/net/Transfer.h"

namespace platform::net {

// libcurl's CURLOPT_WRITEFUNCTION and CURLOPT_HEADERFUNCTION; `user` is the Transfer.
std::size_t onReplyBody(char* data, std::size_t size, std::size_t count, void* user);
std::size_t onReplyHeader(char* data, std::size_t size, std::size_t count, void* user);

// Fills in the status, the effective URL and the media type of a transfer that ended without a
// libcurl error. Returns the status (0: nothing of a reply came).
long completeReply(Transfer& t);

}  // namespace platform::net
