include(${CMAKE_CURRENT_LIST_DIR}/LibraryHostTest.cmake)
