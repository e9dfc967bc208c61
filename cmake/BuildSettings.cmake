# The build settings of the shell: which panel it is built for, its version,
# and the service's host names. A deployment sets these on the cmake command
# line (-DYARVO_SERVICE_HOST=...); the defaults name hosts under the reserved
# .example domain so that no build reaches a real service by accident.

set(YARVO_PANEL "simulation" CACHE STRING "Panel of the service this build opens (path /app/<panel>)")
set(YARVO_SHELL_VERSION "1.0.0.85" CACHE STRING "Shell version sent to the panel as sv=")
set(YARVO_SERVICE_DOMAIN "yarvo.example" CACHE STRING "Domain under which the service hosts lie")
set(YARVO_SERVICE_HOST "app.yarvo.example" CACHE STRING "Host of the panel page and the service API")
set(YARVO_SECOND_HOST "cdn.yarvo.example" CACHE STRING "Further host of the service whose pages may call commands")

# Lower-case ASCII host: dot-separated labels of letters, digits and inner
# hyphens, none longer than 63 characters, no trailing dot.
set(_yarvo_label "[a-z0-9]([a-z0-9-]*[a-z0-9])?")
set(_yarvo_host_regex "^${_yarvo_label}(\\.${_yarvo_label})*$")

function(_yarvo_check_host setting value)
  string(LENGTH "${value}" length)
  if(NOT value MATCHES "${_yarvo_host_regex}" OR length GREATER 253)
    message(FATAL_ERROR "${setting} must be a lower-case ASCII host name, got '${value}'")
  endif()
  string(REPLACE "." ";" labels "${value}")
  foreach(label IN LISTS labels)
    string(LENGTH "${label}" label_length)
    if(label_length GREATER 63)
      message(FATAL_ERROR "${setting}: label '${label}' is longer than 63 characters")
    endif()
  endforeach()
endfunction()

function(_yarvo_check_under_domain setting value domain)
  string(LENGTH "${value}" length)
  string(LENGTH ".${domain}" suffix_length)
  if(length LESS_EQUAL suffix_length)
    message(FATAL_ERROR "${setting} '${value}' must be a host under ${domain}, not the domain itself")
  endif()
  math(EXPR start "${length} - ${suffix_length}")
  string(SUBSTRING "${value}" ${start} ${suffix_length} suffix)
  if(NOT suffix STREQUAL ".${domain}")
    message(FATAL_ERROR "${setting} '${value}' is not under YARVO_SERVICE_DOMAIN '${domain}'")
  endif()
endfunction()

_yarvo_check_host(YARVO_SERVICE_DOMAIN "${YARVO_SERVICE_DOMAIN}")
if(NOT YARVO_SERVICE_DOMAIN MATCHES "\\.")
  message(FATAL_ERROR "YARVO_SERVICE_DOMAIN '${YARVO_SERVICE_DOMAIN}' needs at least two labels")
endif()
_yarvo_check_host(YARVO_SERVICE_HOST "${YARVO_SERVICE_HOST}")
_yarvo_check_host(YARVO_SECOND_HOST "${YARVO_SECOND_HOST}")
_yarvo_check_under_domain(YARVO_SERVICE_HOST "${YARVO_SERVICE_HOST}" "${YARVO_SERVICE_DOMAIN}")
_yarvo_check_under_domain(YARVO_SECOND_HOST "${YARVO_SECOND_HOST}" "${YARVO_SERVICE_DOMAIN}")
if(NOT YARVO_PANEL MATCHES "^[a-z0-9]+(-[a-z0-9]+)*$")
  message(FATAL_ERROR "YARVO_PANEL must be lower-case words joined by hyphens, got '${YARVO_PANEL}'")
endif()
if(NOT YARVO_SHELL_VERSION MATCHES "^[0-9]+(\\.[0-9]+)*$")
  message(FATAL_ERROR "YARVO_SHELL_VERSION must be dot-separated numbers, got '${YARVO_SHELL_VERSION}'")
endif()
