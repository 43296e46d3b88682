# cmake -DOUTPUT=header -DINPUTS=file1|file2 -P EmbedFiles.cmake
# Writes a header with one `inline constexpr unsigned char NAME[]` per input file, named
# after the file (mainframe16.png -> mainframe16_png).
set(text "// Generated from res/images by EmbedFiles.cmake; do not edit.\n#pragma once\n")
string(REPLACE "|" ";" inputs "${INPUTS}")
foreach(input IN LISTS inputs)
    get_filename_component(name "${input}" NAME)
    string(MAKE_C_IDENTIFIER "${name}" symbol)
    file(READ "${input}" hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
    string(APPEND text "\ninline constexpr unsigned char ${symbol}[] = {\n${bytes}};\n")
endforeach()
file(WRITE "${OUTPUT}.tmp" "${text}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
