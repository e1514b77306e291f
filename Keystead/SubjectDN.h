#pragma once

#include <optional>
#include <string>

namespace keystead {

// The subject of one certificate request: common name, serial number and e-mail address.
// Every value is optional; an absent one is left out of the request, an empty one is kept
// with an empty value. (The e-mail accessors are spelled emaiAddress.)
class SubjectDN {
public:
    using Text = std::optional<std::string>;

    SubjectDN() = default;  // every value absent
    virtual ~SubjectDN() = default;

    virtual Text commonName() const { return commonName_; }
    virtual void setCommonName(Text value) { commonName_ = std::move(value); }
    virtual Text serialNumber() const { return serialNumber_; }
    virtual void setSerialNumber(Text value) { serialNumber_ = std::move(value); }
    virtual Text emaiAddress() const { return emaiAddress_; }
    virtual void setEmaiAddress(Text value) { emaiAddress_ = std::move(value); }

private:
    Text commonName_;
    Text serialNumber_;
    Text emaiAddress_;
};

}  // namespace keystead
