# -DVESSA_SANITIZE=address (AddressSanitizer with UBSan), thread (ThreadSanitizer)
# or fuzzer (clang only: coverage for libFuzzer, with ASan and UBSan).
# Applies to every target, JUCE included, since a sanitizer needs the whole program instrumented.
set (VESSA_SANITIZE "" CACHE STRING "Sanitizer build: address, thread, fuzzer or empty")

if (VESSA_SANITIZE STREQUAL "address")
    add_compile_options (-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options (-fsanitize=address,undefined)
elseif (VESSA_SANITIZE STREQUAL "thread")
    add_compile_options (-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options (-fsanitize=thread)
elseif (VESSA_SANITIZE STREQUAL "fuzzer")
    # Everything instrumented for coverage; the fuzz targets add the libFuzzer main.
    # UBSan stays recoverable here so tests/fuzz/ubsan.supp can silence findings inside JUCE itself.
    add_compile_options (-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fsanitize-recover=undefined)
    add_link_options (-fsanitize=address,undefined)
elseif (NOT VESSA_SANITIZE STREQUAL "")
    message (FATAL_ERROR "VESSA_SANITIZE must be address, thread, fuzzer or empty")
endif()
