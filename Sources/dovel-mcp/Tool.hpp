#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <boost/json/object.hpp>

#include "DovelKit/Base/Expected.hpp"

namespace dovel {

class DovelClient;

// Why a tool call failed, as the agent reads it after "Error: ".
struct ToolError {
  std::string description;
};

// The text for the agent, or why the call failed.
using ToolText = Expected<std::string, ToolError>;

// One tool, declared once: what tools/list shows of it and what a call runs.
struct Tool {
  std::string_view name;
  std::string_view description;
  boost::json::object inputSchema;
  // Refuses a member the input schema does not offer, decodes the call's
  // arguments as the tool's argument record and refuses what the hub would
  // refuse as too large (each failure ends the call before any request),
  // then makes at most one hub request (after a listing, when the widget id
  // it is given is shaped as one and could be a widget's name too).
  // `argumentsText`, the arguments as the call wrote them, gives the free
  // JSON values their text (numbers as written, members in order); when
  // empty, they are as parsed.
  std::function<ToolText(const DovelClient& hub, const boost::json::object& arguments, std::string_view argumentsText)>
      run;
};

}  // namespace dovel
