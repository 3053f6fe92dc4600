# Compiler policy shared by every target of the project: link against
# swipeloom_policy instead of repeating flags per target.
option(SWIPELOOM_WERROR "Treat compiler warnings as errors" OFF)
option(SWIPELOOM_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

add_library(swipeloom_policy INTERFACE)
target_compile_features(swipeloom_policy INTERFACE cxx_std_20)
target_compile_options(swipeloom_policy INTERFACE -Wall -Wextra -Wpedantic -Wshadow
                       -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Wunused
                       -Woverloaded-virtual -Wimplicit-fallthrough)
if(SWIPELOOM_WERROR)
    target_compile_options(swipeloom_policy INTERFACE -Werror)
endif()
target_compile_definitions(swipeloom_policy INTERFACE
    QT_NO_CAST_FROM_ASCII
    QT_NO_CAST_TO_ASCII
    QT_NO_URL_CAST_FROM_STRING
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
    QT_NO_CONTEXTLESS_CONNECT
    QT_NO_KEYWORDS
    QT_DISABLE_DEPRECATED_UP_TO=0x060400)
if(SWIPELOOM_SANITIZE)
    target_compile_options(swipeloom_policy INTERFACE
        -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(swipeloom_policy INTERFACE -fsanitize=address,undefined)
endif()
