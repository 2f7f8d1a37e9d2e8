# One find on a real X server by real key presses, against nginx on 127.0.0.1
# (scripts/test installs Xvfb, xdotool, ImageMagick and nginx-light).
add_test(NAME real_find
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/real_find.sh
                 $<TARGET_FILE:quorvane> ${CMAKE_BINARY_DIR}/artifacts)
set_tests_properties(real_find PROPERTIES TIMEOUT 90)

# The program walked through the accessibility bus (AT-SPI) as a screen reader
# meets it (scripts/test installs at-spi2-core, python3-pyatspi and dbus).
add_test(NAME real_atspi
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/real_atspi.sh $<TARGET_FILE:quorvane>)
set_tests_properties(real_atspi PROPERTIES TIMEOUT 120)

# The toolbar at twice the scale: pictures drawn for it, not blown up.
add_test(NAME real_hidpi
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/real_hidpi.sh $<TARGET_FILE:quorvane>
                 ${CMAKE_BINARY_DIR}/artifacts ${PROJECT_SOURCE_DIR})
set_tests_properties(real_hidpi PROPERTIES TIMEOUT 90)
