# quibbo_gateway: the page server and the WebSocket bridge (src/gateway), linked by
# quibbo-server and by the desktop program. The page is every file at the top of web/ plus the raster module
# when it is built, compiled in under ":/web/"; the server serves exactly those.
find_package(Qt6 REQUIRED COMPONENTS WebSockets)

quibbo_layer(quibbo_gateway gateway quibbo_session Qt6::WebSockets)

file(GLOB quibbo_web_pages LIST_DIRECTORIES false CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/web/*)
qt_add_resources(quibbo_gateway quibbo_web_pages
  PREFIX /web
  BASE ${CMAKE_CURRENT_SOURCE_DIR}/web
  FILES ${quibbo_web_pages})

if(TARGET quibbo_raster_wasm)
  set(quibbo_raster_wasm_file ${CMAKE_BINARY_DIR}/web/raster.wasm)
  set_source_files_properties(${quibbo_raster_wasm_file} PROPERTIES GENERATED TRUE)
  qt_add_resources(quibbo_gateway quibbo_web_raster
    PREFIX /web
    BASE ${CMAKE_BINARY_DIR}/web
    FILES ${quibbo_raster_wasm_file})
  add_dependencies(quibbo_gateway quibbo_raster_wasm)
endif()
