# The game master's console: its C++ units and its pages, compiled into the server library so
# nothing is deployed beside the binary.
set(FB_CONSOLE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/console)
set(FB_CONSOLE_SOURCES
    ${FB_CONSOLE_DIR}/accounts.cpp ${FB_CONSOLE_DIR}/console.cpp ${FB_CONSOLE_DIR}/views.cpp
    ${FB_CONSOLE_DIR}/changes.cpp ${FB_CONSOLE_DIR}/log.cpp ${FB_CONSOLE_DIR}/routes.cpp
    ${FB_CONSOLE_DIR}/gm_add.cpp ${FB_CONSOLE_DIR}/kit.cpp)
foreach(page "index.html;consolePageHtml" "console.js;consoleScriptJs"
             "console.css;consoleStyleCss")
    list(GET page 0 file)
    list(GET page 1 name)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/console_${name}.cpp)
    add_custom_command(
        OUTPUT ${out}
        COMMAND ${CMAKE_COMMAND} -DIN=${FB_CONSOLE_DIR}/web/${file} -DOUT=${out} -DNAME=${name}
                -P ${CMAKE_CURRENT_SOURCE_DIR}/embed.cmake
        DEPENDS ${FB_CONSOLE_DIR}/web/${file} ${CMAKE_CURRENT_SOURCE_DIR}/embed.cmake
        COMMENT "Embedding the console's ${file}")
    list(APPEND FB_CONSOLE_SOURCES ${out})
endforeach()
target_sources(fieldbook_server PRIVATE ${FB_CONSOLE_SOURCES})
