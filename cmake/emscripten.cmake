# Build for WebAssembly with Debian's emscripten (the browser page in web/ and
# its node tests). Debian installs emscripten's own toolchain here; emcmake
# passes the same file.
set(KIV_EMSCRIPTEN_TOOLCHAIN /usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
if(NOT EXISTS ${KIV_EMSCRIPTEN_TOOLCHAIN})
  message(FATAL_ERROR "emscripten's toolchain is not at ${KIV_EMSCRIPTEN_TOOLCHAIN}: install the emscripten package")
endif()
include(${KIV_EMSCRIPTEN_TOOLCHAIN})
# Node runs the tests' modules; the page loads them itself.
set(CMAKE_CROSSCOMPILING_EMULATOR node)
# emcc's JavaScript optimiser needs Debian's acorn (node-acorn), which node finds
# only under NODE_PATH.
set(CMAKE_C_LINKER_LAUNCHER env NODE_PATH=/usr/share/nodejs)
set(CMAKE_CXX_LINKER_LAUNCHER env NODE_PATH=/usr/share/nodejs)
# WebAssembly SIMD: the compiler vectorises the engine's integer loops (the .dmc
# encoder's path about a quarter faster); without fast-math every result stays the
# scalar one, which the web tests hold against native kiv-convert.
set(CMAKE_C_FLAGS_INIT "-msimd128")
set(CMAKE_CXX_FLAGS_INIT "-msimd128")
