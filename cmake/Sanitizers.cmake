# -DVESSA_SANITIZE=address (AddressSanitizer with UBSan) or thread (ThreadSanitizer).
# Applies to every target, JUCE included, since a sanitizer needs the whole program instrumented.
set (VESSA_SANITIZE "" CACHE STRING "Sanitizer build: address, thread or empty")

if (VESSA_SANITIZE STREQUAL "address")
    add_compile_options (-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options (-fsanitize=address,undefined)
elseif (VESSA_SANITIZE STREQUAL "thread")
    add_compile_options (-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options (-fsanitize=thread)
elseif (NOT VESSA_SANITIZE STREQUAL "")
    message (FATAL_ERROR "VESSA_SANITIZE must be address, thread or empty")
endif()
