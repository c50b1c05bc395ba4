# The product is four layers, each a static library that links only the layers
# below it: app -> package -> ports -> sys -> platform. Each layer compiles
# against an include root of its own that holds only itself and the layers
# below, so an upward #include does not build.
set(SETUP_LAYERS sys ports package app)

function(layer_include_root layer out_var)
  set(root ${CMAKE_BINARY_DIR}/layers/${layer})
  list(FIND SETUP_LAYERS ${layer} index)
  file(MAKE_DIRECTORY ${root})
  set(visible platform)
  foreach(below IN LISTS SETUP_LAYERS)
    list(FIND SETUP_LAYERS ${below} below_index)
    if(below_index LESS_EQUAL index)
      list(APPEND visible ${below})
    endif()
  endforeach()
  foreach(dir IN LISTS visible)
    if(NOT EXISTS ${root}/${dir})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${dir} ${root}/${dir} SYMBOLIC)
    endif()
  endforeach()
  set(${out_var} ${root} PARENT_SCOPE)
endfunction()

foreach(layer IN LISTS SETUP_LAYERS)
  layer_include_root(${layer} LAYER_INCLUDE_ROOT_${layer})
endforeach()
# The platform alone, for the simulation.
set(LAYER_INCLUDE_ROOT_platform ${CMAKE_BINARY_DIR}/layers/platform)
file(MAKE_DIRECTORY ${LAYER_INCLUDE_ROOT_platform})
if(NOT EXISTS ${LAYER_INCLUDE_ROOT_platform}/platform)
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/platform ${LAYER_INCLUDE_ROOT_platform}/platform SYMBOLIC)
endif()

# setup_sys, setup_ports, setup_package, setup_app. `platform_libs` is what the
# bottom layer links for the system calls: the simulation natively, the system
# import libraries on Windows.
function(add_setup_layers compile_options definitions platform_libs)
  set(below ${platform_libs})
  foreach(layer IN LISTS SETUP_LAYERS)
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${layer}/*.cpp)
    list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/src/app/main.cpp)
    add_library(setup_${layer} STATIC ${sources})
    target_include_directories(setup_${layer} PRIVATE ${LAYER_INCLUDE_ROOT_${layer}})
    target_compile_options(setup_${layer} PRIVATE ${compile_options})
    target_compile_definitions(setup_${layer} PRIVATE ${definitions})
    if(below)
      target_link_libraries(setup_${layer} PUBLIC ${below})
    endif()
    set(below setup_${layer})
  endforeach()
endfunction()
