#pragma once

namespace orvella {

// How a request's body record is sent.
enum class HTTPBody {
    json,      // the record as JSON
    formData,  // the record's members as multipart/form-data
};

}  // namespace orvella
