# Warnings that the project's own code must never have. A dropped result marked
# [[nodiscard]] is an error, so a failed write or a program that did not start
# cannot pass unnoticed. JUCE's own sources keep their -w (cmake/Juce.cmake).
include_guard (GLOBAL)

add_library (vessa_warnings INTERFACE)

if (CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options (vessa_warnings INTERFACE -Wunused-result -Werror=unused-result)
endif()
