# The window's own cost: a 4 MiB reply decoded through btn6Click against the core decode alone,
# and start-up to the window shown against a bare window with the same widgets.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
target_link_libraries(${name} PRIVATE bench_ui_qt bench_message bench_platform Qt6::Widgets)
