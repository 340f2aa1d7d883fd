# quibbo_gateway: the page server and the WebSocket upgrade (src/gateway), linked by
# quibbo-server and by the desktop program. The page is every file at the top of page/ plus
# the raster module when it is built, compiled in under ":/page/"; the server serves exactly
# those.
find_package(Qt6 REQUIRED COMPONENTS WebSockets)

quibbo_layer(quibbo_gateway gateway quibbo_session Qt6::WebSockets)

file(GLOB quibbo_page_files LIST_DIRECTORIES false CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/page/*)
qt_add_resources(quibbo_gateway quibbo_page_files
  PREFIX /page
  BASE ${CMAKE_CURRENT_SOURCE_DIR}/page
  FILES ${quibbo_page_files})

if(TARGET quibbo_raster_wasm)
  set(quibbo_raster_wasm_file ${QUIBBO_RASTER_WASM})
  set_source_files_properties(${quibbo_raster_wasm_file} PROPERTIES GENERATED TRUE)
  qt_add_resources(quibbo_gateway quibbo_page_raster
    PREFIX /page
    BASE ${CMAKE_BINARY_DIR}/page
    FILES ${quibbo_raster_wasm_file})
  add_dependencies(quibbo_gateway quibbo_raster_wasm)
endif()
