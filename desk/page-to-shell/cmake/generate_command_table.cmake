# Turns command-table.json into a C++ header: the command table in dispatch order. Each entry's "member"
# belongs to the web UI's bridge and is not read here.
#   cmake -DINPUT=<command-table.json> -DOUTPUT=<header> -P generate_command_table.cmake
cmake_minimum_required(VERSION 3.25)
file(READ ${INPUT} json)
string(JSON count LENGTH "${json}" commands)
math(EXPR last "${count} - 1")

set(body "")
foreach(i RANGE ${last})
  string(JSON name GET "${json}" commands ${i} name)
  string(JSON kind GET "${json}" commands ${i} kind)
  string(JSON state GET "${json}" commands ${i} state)
  string(JSON argument_type TYPE "${json}" commands ${i} argument)
  if(argument_type STREQUAL "NULL")
    set(argument "")
    set(value_kind "none")
  else()
    string(JSON argument GET "${json}" commands ${i} argument)
    string(JSON value_kind GET "${json}" commands ${i} argumentType)
  endif()
  if(kind STREQUAL "forwarded")
    string(JSON channel GET "${json}" commands ${i} channel)
  elseif(kind STREQUAL "native")
    set(channel "")
  else()
    message(FATAL_ERROR "command ${name}: unknown kind ${kind}")
  endif()
  foreach(pair "state;app;handle;none" "value_kind;none;any;number;report")
    list(POP_FRONT pair variable)
    if(NOT ${variable} IN_LIST pair)
      message(FATAL_ERROR "command ${name}: unknown ${variable} ${${variable}}")
    endif()
  endforeach()
  string(APPEND body "    {\"${name}\", CommandKind::${kind}, \"${channel}\", \"${argument}\", ArgumentType::${value_kind}, "
                     "StateNeed::${state}},\n")
endforeach()

set(text "// Generated from desk/page-to-shell/command-table.json. Do not edit.
#pragma once

#include \"travik/commands/command_table.h\"

namespace travik::commands::generated {

inline constexpr CommandEntry kCommandTable[] = {
${body}};

}  // namespace travik::commands::generated
")
# Only a changed table touches the header, so an unrelated edit rebuilds nothing.
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} existing)
  if(existing STREQUAL text)
    return()
  endif()
endif()
file(WRITE ${OUTPUT} "${text}")
