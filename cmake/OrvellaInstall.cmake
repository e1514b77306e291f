# What `cmake --install` puts under its prefix, for other CMake projects:
#
#   lib/            liborvella_platform.so, libKeystead.so, libZephalSignedXML.so (the SDK's
#                   editor of signed XML), libZephalMobileSDK.so (and the app's)
#   include/orvella/  the headers of platform/, Keystead/ and ZephalMobileSDK/, included as in the
#                   tree ("Keystead/SigningManager.h", "platform/security/SecKey.h")
#   bin/            the program Orvella_IOS
#   lib/cmake/Orvella/  the package configuration:
#
#     find_package(Orvella REQUIRED COMPONENTS Keystead ZephalMobileSDK)
#     target_link_libraries(my_program PRIVATE Orvella::Keystead)
#
# The components are the targets Orvella::platform, Orvella::Keystead and Orvella::ZephalMobileSDK;
# each brings the libraries below it. The libraries find each other next to themselves ($ORIGIN)
# and record their system dependencies (OpenSSL, libcurl, SQLite, ICU, ...) themselves, so a user
# needs those installed, not found.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ORVELLA_PACKAGE_VERSION 1.0.0)
set(orvella_config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Orvella)
file(RELATIVE_PATH orvella_bin_to_lib /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})

set(orvella_package_libraries orvella_platform)
foreach(lib Keystead ZephalSignedXML ZephalMobileSDK)
  if(TARGET ${lib})
    list(APPEND orvella_package_libraries ${lib})
  endif()
endforeach()
set_target_properties(${orvella_package_libraries} PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS ${orvella_package_libraries} EXPORT OrvellaTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/platform ${CMAKE_SOURCE_DIR}/Keystead ${CMAKE_SOURCE_DIR}/ZephalMobileSDK
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/orvella
        FILES_MATCHING PATTERN "*.h" PATTERN "page" EXCLUDE)

# The host app: its library and the program.
if(TARGET orvella_app AND TARGET Orvella_IOS)
  set_target_properties(orvella_app PROPERTIES INSTALL_RPATH "$ORIGIN")
  set_target_properties(Orvella_IOS PROPERTIES INSTALL_RPATH "$ORIGIN/${orvella_bin_to_lib}")
  install(TARGETS orvella_app Orvella_IOS
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(EXPORT OrvellaTargets NAMESPACE Orvella:: DESTINATION ${orvella_config_dir})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/OrvellaConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/OrvellaConfig.cmake
                              INSTALL_DESTINATION ${orvella_config_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/OrvellaConfigVersion.cmake
                                 VERSION ${ORVELLA_PACKAGE_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/OrvellaConfig.cmake ${CMAKE_BINARY_DIR}/OrvellaConfigVersion.cmake
        DESTINATION ${orvella_config_dir})
