# Our QML control set and theme (module Fieldbook.Controls), compiled into the platform core library
# as resources under qrc:/fieldbook/qml; the scene adds that import path to its engine.
set(FB_QML_IMPORT_DIR ${CMAKE_CURRENT_SOURCE_DIR}/qml)
file(GLOB FB_CONTROLS_FILES CONFIGURE_DEPENDS ${FB_QML_IMPORT_DIR}/Fieldbook/Controls/*)
qt_add_resources(fieldbook_platform_core fieldbook_controls
    PREFIX /fieldbook/qml
    BASE ${FB_QML_IMPORT_DIR}
    FILES ${FB_CONTROLS_FILES})
# For other folders' qmllint runs and tools.
set(FIELDBOOK_QML_IMPORT_DIR ${FB_QML_IMPORT_DIR} CACHE INTERNAL "Import path of Fieldbook.Controls")

if(FIELDBOOK_BUILD_TESTS)
    find_program(FB_QMLLINT qmllint HINTS /usr/lib/qt6/bin ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}
                 REQUIRED)
    # The files are collected when the test runs, so a new QML file is checked without
    # re-running CMake.
    add_test(NAME qmllint
        COMMAND ${CMAKE_COMMAND} -DQMLLINT=${FB_QMLLINT} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
                -DIMPORT_DIR=${FB_QML_IMPORT_DIR} -P ${CMAKE_CURRENT_SOURCE_DIR}/qmllint.cmake)
    set_tests_properties(qmllint PROPERTIES LABELS platform TIMEOUT 300)
endif()
