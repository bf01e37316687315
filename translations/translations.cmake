# The app's translations: translations/fieldbook_<lang>.ts, compiled by lrelease at build time
# into the platform base library as resources under qrc:/fieldbook/i18n. The sources' own texts
# are Russian, so Russian needs no file.
find_program(FB_LRELEASE lrelease HINTS /usr/lib/qt6/bin ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}
             REQUIRED)
find_program(FB_LUPDATE lupdate HINTS /usr/lib/qt6/bin ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}
             REQUIRED)
set(FB_TRANSLATIONS_DIR ${PROJECT_SOURCE_DIR}/translations)
file(GLOB FB_TS_FILES CONFIGURE_DEPENDS ${FB_TRANSLATIONS_DIR}/fieldbook_*.ts)
set(FB_QM_FILES)
foreach(ts ${FB_TS_FILES})
    get_filename_component(name ${ts} NAME_WE)
    set(qm ${CMAKE_CURRENT_BINARY_DIR}/i18n/${name}.qm)
    add_custom_command(OUTPUT ${qm}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/i18n
        COMMAND ${FB_LRELEASE} -silent ${ts} -qm ${qm}
        DEPENDS ${ts}
        COMMENT "lrelease ${name}")
    list(APPEND FB_QM_FILES ${qm})
endforeach()
qt_add_resources(fieldbook_platform_base fieldbook_translations
    PREFIX /fieldbook/i18n
    BASE ${CMAKE_CURRENT_BINARY_DIR}/i18n
    FILES ${FB_QM_FILES})

# The options both the update target and the translations test pass to lupdate: trc() is our
# translate(), and the sources are written in Russian.
set(FB_LUPDATE_OPTIONS -tr-function-alias translate+=trc,QT_TRANSLATE_NOOP+=trNoop -source-language ru -locations none
    -no-ui-lines -silent CACHE INTERNAL "lupdate options")
# cmake --build build --target fieldbook_lupdate: brings the .ts files up to date with the
# sources (new texts come in unfinished, for a translator to fill).
add_custom_target(fieldbook_lupdate
    COMMAND ${FB_LUPDATE} ${FB_LUPDATE_OPTIONS} -no-obsolete ${PROJECT_SOURCE_DIR}/src
            -extensions cpp,hpp,qml -ts ${FB_TS_FILES}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "lupdate translations/*.ts"
    VERBATIM)
