# Every external dependency is found here once; the folders link the imported targets.
find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Widgets Network Svg Concurrent Test)
find_package(Qt5WebKitWidgets REQUIRED)
find_package(Qt5Multimedia 5.15 REQUIRED)
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark QUIET)

pkg_check_modules(VTL_ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(VTL_JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(VTL_LCMS REQUIRED IMPORTED_TARGET lcms2)
pkg_check_modules(VTL_VIPS REQUIRED IMPORTED_TARGET vips-cpp)
pkg_check_modules(VTL_QRENCODE REQUIRED IMPORTED_TARGET libqrencode)
pkg_check_modules(VTL_POPPLER REQUIRED IMPORTED_TARGET poppler-qt5)
pkg_check_modules(VTL_FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(VTL_FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(VTL_TIDY REQUIRED IMPORTED_TARGET tidy)
# Pasted and dropped HTML is parsed by libxml2's HTML parser, outside any page.
pkg_check_modules(VTL_XML2 REQUIRED IMPORTED_TARGET libxml-2.0)
# IDML documents are ZIP archives, read entry by entry in memory.
pkg_check_modules(VTL_ZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(VTL_ICU REQUIRED IMPORTED_TARGET icu-i18n icu-uc)
pkg_check_modules(VTL_CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(VTL_SSH2 REQUIRED IMPORTED_TARGET libssh2)
pkg_check_modules(VTL_AVAHI REQUIRED IMPORTED_TARGET avahi-client)
pkg_check_modules(VTL_PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
pkg_check_modules(VTL_CRYPTO REQUIRED IMPORTED_TARGET libcrypto)
# FTP over TLS checks the server's certificate inside curl's OpenSSL handshake.
pkg_check_modules(VTL_SSL REQUIRED IMPORTED_TARGET libssl)
pkg_check_modules(VTL_SECCOMP REQUIRED IMPORTED_TARGET libseccomp)
# The input region of windows that paint a shadow margin (clicks on the shadow fall through).
pkg_check_modules(VTL_XCB_SHAPE REQUIRED IMPORTED_TARGET xcb-shape xcb)
find_library(VTL_CIVETWEB_LIB civetweb REQUIRED)
find_path(VTL_CIVETWEB_INCLUDE civetweb.h REQUIRED)
add_library(VTL::civetweb UNKNOWN IMPORTED)
set_target_properties(VTL::civetweb PROPERTIES IMPORTED_LOCATION ${VTL_CIVETWEB_LIB}
                      INTERFACE_INCLUDE_DIRECTORIES ${VTL_CIVETWEB_INCLUDE})
find_package(Qt5Keychain REQUIRED)

# Faces in the hidden camera window: OpenCV's cascade detectors with the cascades Debian ships.
find_path(VTL_OPENCV_INCLUDE opencv2/objdetect.hpp PATH_SUFFIXES opencv4 REQUIRED)
find_library(VTL_OPENCV_CORE_LIB opencv_core REQUIRED)
find_library(VTL_OPENCV_IMGPROC_LIB opencv_imgproc REQUIRED)
find_library(VTL_OPENCV_OBJDETECT_LIB opencv_objdetect REQUIRED)
find_path(VTL_OPENCV_CASCADES_DIR haarcascade_frontalface_default.xml
          PATHS /usr/share/opencv4/haarcascades /usr/share/opencv/haarcascades REQUIRED)
add_library(VTL::opencv INTERFACE IMPORTED)
set_target_properties(VTL::opencv PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${VTL_OPENCV_INCLUDE}
  INTERFACE_LINK_LIBRARIES "${VTL_OPENCV_OBJDETECT_LIB};${VTL_OPENCV_IMGPROC_LIB};${VTL_OPENCV_CORE_LIB}"
  INTERFACE_COMPILE_DEFINITIONS "VTL_OPENCV_CASCADES_DIR=\"${VTL_OPENCV_CASCADES_DIR}\"")
