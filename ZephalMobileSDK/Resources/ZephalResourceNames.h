#pragma once

// The names of the SDK's resource bundle and of its images: constants of the SDK like those of
// ZephalConstants.h, which includes them, kept here so that the bundle, which registers these
// images, need not reach above itself for their names.
namespace zephal {

// Resource bundle and images.
inline constexpr const char* ZEPHAL_RESOURCE_BUNDLE_NAME = "ZephalMobileBundle";
inline constexpr const char* ZEPHAL_BRIGHTFOLD_RESOURCE_BUNDLE_NAME = "BrightfoldResourceBundle";
inline constexpr const char* ZEPHAL_IMAGE_DEVICE_REGISTER_SUCCESS = "deviceregister_success_icon.png";
inline constexpr const char* ZEPHAL_IMAGE_ALERT_ICON = "alert_icon.png";
inline constexpr const char* ZEPHAL_IMAGE_BACK_ARROW = "back_icon_arrow.png";
inline constexpr const char* ZEPHAL_IMAGE_SETTINGS = "settings_icon.png";
inline constexpr const char* ZEPHAL_IMAGE_ABOUT = "about_icon.png";

}  // namespace zephal
