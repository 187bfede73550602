# GNU oSIP for the SIP kit. Sets OSIP_INCLUDE, OSIP2 and OSIPPARSER2 for the kit's link line.
#
# Host builds take Debian's package (libosip2-dev). A cross build for the telephone compiles the library
# from its unmodified source archive (GNU oSIP 5.2.0, third_party/ of this project, or
# VOIP_OSIP_ARCHIVE): unpacked into the build tree, its two libraries (osipparser2, osip2) built as
# static libraries of this build with the settings its own configure picks on Linux (threads, POSIX and
# System V semaphores, trace support, the full parser).
include_guard(GLOBAL)

if(NOT CMAKE_CROSSCOMPILING)
  find_path(OSIP_INCLUDE osip2/osip.h)
  find_library(OSIP2 osip2)
  find_library(OSIPPARSER2 osipparser2)
  if(NOT (OSIP_INCLUDE AND OSIP2 AND OSIPPARSER2))
    message(FATAL_ERROR "GNU oSIP not found: install libosip2-dev")
  endif()
  return()
endif()

set(VOIP_OSIP_ARCHIVE ${PROJECT_SOURCE_DIR}/third_party/libosip2-5.2.0.tar.gz
    CACHE FILEPATH "GNU oSIP source archive compiled for cross builds")
set(osip_sha256 910934658332fef479f99aa6eefdadc3c6dbf5a385a8d81b77c9baaf8e295312)
get_filename_component(osip_archive "${VOIP_OSIP_ARCHIVE}" ABSOLUTE)
if(NOT EXISTS "${osip_archive}")
  message(FATAL_ERROR "GNU oSIP source archive not found at ${osip_archive}: a cross build compiles oSIP "
          "for its target from libosip2-5.2.0.tar.gz, which the project carries in third_party/ "
          "(or give its path with -DVOIP_OSIP_ARCHIVE=...)")
endif()
file(SHA256 "${osip_archive}" osip_got)
if(NOT osip_got STREQUAL osip_sha256)
  message(FATAL_ERROR "${osip_archive} is not GNU oSIP 5.2.0's source archive (SHA-256 ${osip_got})")
endif()

# Unpacked once per build tree; a stamp records which archive it came from.
set(osip_unpack ${CMAKE_BINARY_DIR}/third_party)
set(osip_src ${osip_unpack}/libosip2-5.2.0)
set(osip_stamp ${osip_unpack}/libosip2-5.2.0.sha256)
set(osip_done "")
if(EXISTS ${osip_stamp})
  file(READ ${osip_stamp} osip_done)
endif()
if(NOT osip_done STREQUAL osip_sha256 OR NOT EXISTS ${osip_src}/include/osip2/osip.h)
  file(REMOVE_RECURSE ${osip_src})
  file(ARCHIVE_EXTRACT INPUT "${osip_archive}" DESTINATION ${osip_unpack})
  if(NOT EXISTS ${osip_src}/include/osip2/osip.h)
    message(FATAL_ERROR "${osip_archive} did not unpack into ${osip_src}")
  endif()
  file(WRITE ${osip_stamp} ${osip_sha256})
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${osip_archive}")

# The source lists of its src/osipparser2/Makefile.am and src/osip2/Makefile.am (full size, threads).
set(osipparser2_sources
  osip_proxy_authorization.c osip_cseq.c osip_record_route.c osip_route.c osip_to.c osip_from.c osip_uri.c
  osip_authorization.c osip_header.c osip_www_authenticate.c osip_via.c osip_body.c osip_md5c.c
  osip_message.c osip_list.c osip_call_id.c osip_message_parse.c osip_contact.c osip_message_to_str.c
  osip_content_length.c osip_parser_cfg.c osip_content_type.c osip_proxy_authenticate.c
  osip_mime_version.c osip_port.c osip_call_info.c osip_content_disposition.c
  osip_accept_encoding.c osip_content_encoding.c osip_authentication_info.c
  osip_proxy_authentication_info.c osip_accept_language.c osip_accept.c osip_alert_info.c
  osip_error_info.c osip_allow.c sdp_accessor.c sdp_message.c)
set(osip2_sources
  ict_fsm.c ist_fsm.c nict_fsm.c nist_fsm.c ict.c ist.c nict.c nist.c fsm_misc.c osip.c
  osip_transaction.c osip_event.c port_fifo.c osip_dialog.c osip_time.c
  port_sema.c port_thread.c port_condv.c)
list(TRANSFORM osipparser2_sources PREPEND ${osip_src}/src/osipparser2/)
list(TRANSFORM osip2_sources PREPEND ${osip_src}/src/osip2/)

# What its configure finds on a Linux target (no config header: the library reads these macros).
set(osip_defines
  ENABLE_TRACE HAVE_PTHREAD HAVE_SEMAPHORE_H HAVE_SYS_SEM_H HAVE_LRAND48 HAVE_LOCALTIME STDC_HEADERS
  HAVE_STRING_H HAVE_STRINGS_H HAVE_STDLIB_H HAVE_UNISTD_H HAVE_SYS_TYPES_H HAVE_SYS_UNISTD_H
  HAVE_SYSLOG_H HAVE_CTYPE_H HAVE_STDIO_H HAVE_STDARG_H HAVE_FCNTL_H HAVE_TIME_H HAVE_SYS_TIME_H
  HAVE_SYS_SELECT_H HAVE_ASSERT_H HAVE_SIGNAL_H HAVE_SYS_SIGNAL_H HAVE_MALLOC_H HAVE_STRUCT_TIMEVAL)

add_library(osipparser2 STATIC ${osipparser2_sources})
add_library(osip2 STATIC ${osip2_sources})
foreach(lib osipparser2 osip2)
  target_include_directories(${lib} PRIVATE ${osip_src}/include)
  target_compile_definitions(${lib} PRIVATE ${osip_defines})
  # Its own code, built as it stands: none of our warning flags.
  target_compile_options(${lib} PRIVATE -w)
  set_target_properties(${lib} PROPERTIES C_STANDARD 99 C_EXTENSIONS ON)
endforeach()
target_link_libraries(osip2 PUBLIC osipparser2 Threads::Threads)

set(OSIP_INCLUDE ${osip_src}/include)
set(OSIP2 osip2)
set(OSIPPARSER2 osipparser2)
