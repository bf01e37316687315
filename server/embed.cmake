# Turns a file into a C++ source that returns its text: cmake -DIN=... -DOUT=... -DNAME=... -P
file(READ "${IN}" content HEX)
string(LENGTH "${content}" hexlen)
math(EXPR size "${hexlen} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${content}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUT}.tmp" "// Generated from ${IN}; do not edit.\n#include \"server/server.hpp\"\n\n#include <string>\n\nnamespace fb::server {\nnamespace {\nconst unsigned char kData[] = {\n${bytes}0x00};\n} // namespace\n\nstd::string ${NAME}() { return std::string(reinterpret_cast<const char*>(kData), ${size}); }\n\n} // namespace fb::server\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
