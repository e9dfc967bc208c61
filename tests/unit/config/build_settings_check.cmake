cmake_minimum_required(VERSION 3.25)
# Runs the build-settings validation over a table of settings and checks which
# are accepted. Called as: cmake -DSETTINGS=<BuildSettings.cmake> -P this file.

set(cases
  "ok|-DYARVO_PANEL=simulation"
  "ok|-DYARVO_SERVICE_HOST=www.yarvo.example"
  "ok|-DYARVO_SECOND_HOST=a.b.yarvo.example"
  "ok|-DYARVO_PANEL=system-monitor"
  "ok|-DYARVO_SHELL_VERSION=2.0.1"
  "ok|-DYARVO_SERVICE_DOMAIN=corp.example.org,-DYARVO_SERVICE_HOST=x.corp.example.org,-DYARVO_SECOND_HOST=y.corp.example.org"
  "bad|-DYARVO_SERVICE_HOST=App.yarvo.example"
  "bad|-DYARVO_SERVICE_HOST=app.yarvo.example."
  "bad|-DYARVO_SERVICE_HOST=yarvo.example"
  "bad|-DYARVO_SERVICE_HOST=evilyarvo.example"
  "bad|-DYARVO_SERVICE_HOST=app.yarvo.example:8443"
  "bad|-DYARVO_SERVICE_HOST=user@app.yarvo.example"
  "bad|-DYARVO_SECOND_HOST=cdn.other.example"
  "bad|-DYARVO_SECOND_HOST=-cdn.yarvo.example"
  "bad|-DYARVO_SECOND_HOST=c_dn.yarvo.example"
  "bad|-DYARVO_SERVICE_DOMAIN=example"
  "bad|-DYARVO_SERVICE_DOMAIN=Yarvo.example"
  "bad|-DYARVO_PANEL=Simulation"
  "bad|-DYARVO_PANEL=sim/../x"
  "bad|-DYARVO_SHELL_VERSION=1.0.0-beta"
  "bad|-DYARVO_SHELL_VERSION=1.0&x=1")

set(failures 0)
foreach(case IN LISTS cases)
  # "<ok|bad>|<define>,<define>..."
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 expected)
  list(GET parts 1 defines)
  string(REPLACE "," ";" defines "${defines}")
  execute_process(COMMAND ${CMAKE_COMMAND} ${defines} -P ${SETTINGS}
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
  if(status EQUAL 0)
    set(got ok)
  else()
    set(got bad)
  endif()
  if(NOT got STREQUAL expected)
    message(SEND_ERROR "settings '${defines}': expected ${expected}, got ${got}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures} settings cases failed")
endif()
