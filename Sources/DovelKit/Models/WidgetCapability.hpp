#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "DovelKit/JSON/RecordFields.hpp"

namespace dovel {

// What one widget action does on this computer. The payload texts are kept
// exactly as given; whoever runs the action interprets them.
struct WidgetCapability {
  struct LaunchApp {
    static constexpr std::string_view tag = "launch-app";
    std::string app;
    static constexpr auto fields = std::tuple{field("app", &LaunchApp::app)};
  };
  struct RunScript {
    static constexpr std::string_view tag = "run-script";
    std::string path;
    static constexpr auto fields = std::tuple{field("path", &RunScript::path)};
  };
  struct HttpRequest {
    static constexpr std::string_view tag = "http-request";
    std::string method;  // departure: a missing or null "method" decodes as "GET"
    std::string url;
    static constexpr auto fields = std::tuple{field("method", &HttpRequest::method), field("url", &HttpRequest::url)};
  };
  struct RawCommand {
    static constexpr std::string_view tag = "raw-command";
    std::string command;
    static constexpr auto fields = std::tuple{field("command", &RawCommand::command)};
  };
  using Kind = std::variant<LaunchApp, RunScript, HttpRequest, RawCommand>;

  Kind kind;

  static WidgetCapability launchApp(std::string app) { return {LaunchApp{std::move(app)}}; }
  static WidgetCapability runScript(std::string path) { return {RunScript{std::move(path)}}; }
  static WidgetCapability httpRequest(std::string method, std::string url) {
    return {HttpRequest{std::move(method), std::move(url)}};
  }
  static WidgetCapability rawCommand(std::string command) { return {RawCommand{std::move(command)}}; }

  // One line for people, with the payload inserted verbatim ("Launch Calculator").
  [[nodiscard]] std::string humanDescription() const;
  // Only a raw command can do anything at all; consent marks it with a warning.
  [[nodiscard]] bool isAdvanced() const { return std::holds_alternative<RawCommand>(kind); }

  // Same kind and equal payload texts (letter case matters).
  friend bool operator==(const WidgetCapability& a, const WidgetCapability& b);
};

template <>
struct Coder<WidgetCapability::HttpRequest> {
  static bool decode(const boost::json::value& json, WidgetCapability::HttpRequest& out, DecodeContext& context);
  static bool decodeMembers(const boost::json::object& object, WidgetCapability::HttpRequest& out,
                            DecodeContext& context);
  static void encode(JSONWriter& writer, const WidgetCapability::HttpRequest& value);
  static void encodeMembers(JSONWriter& writer, const WidgetCapability::HttpRequest& value);
};

// Its own coder: a "type" that names no kind fails with
// "unknown capability type '<type>'" at "type".
template <>
struct Coder<WidgetCapability> {
  static bool decode(const boost::json::value& json, WidgetCapability& out, DecodeContext& context);
  static void encode(JSONWriter& writer, const WidgetCapability& value);
};

}  // namespace dovel
