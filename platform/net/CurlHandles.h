#pragma once

// RAII owners of the libcurl handles (the one place that declares how each is released).

#include <memory>

#include <curl/curl.h>

namespace platform::net::curl {

struct EasyFree { void operator()(CURL* p) const { curl_easy_cleanup(p); } };
struct MultiFree { void operator()(CURLM* p) const { curl_multi_cleanup(p); } };
struct ShareFree { void operator()(CURLSH* p) const { curl_share_cleanup(p); } };
struct SlistFree { void operator()(curl_slist* p) const { curl_slist_free_all(p); } };
struct UrlFree { void operator()(CURLU* p) const { curl_url_cleanup(p); } };
struct TextFree { void operator()(char* p) const { curl_free(p); } };

using Easy = std::unique_ptr<CURL, EasyFree>;
using Multi = std::unique_ptr<CURLM, MultiFree>;
using Share = std::unique_ptr<CURLSH, ShareFree>;
using Slist = std::unique_ptr<curl_slist, SlistFree>;
using Url = std::unique_ptr<CURLU, UrlFree>;
using Text = std::unique_ptr<char, TextFree>;  // a text libcurl allocated (curl_url_get, ...)

}  // namespace platform::net::curl
