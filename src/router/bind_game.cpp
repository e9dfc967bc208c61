// The game family's commands. Each body hands the family the calling
// window as the engine policy needs it (the Gate flag as it is now, the
// compiled-in Panel address, the page's committed address) and the window
// its install progress goes to.

#include <memory>

#include "src/core/shell_flags.h"
#include "src/game_client/commands.h"
#include "src/router/bindings.h"
#include "window-shell/application.h"

namespace yarvo::router {
namespace {

// The application's window events, kept reachable for as long as an
// install worker holds on to them.
class AppEvents : public EventSink {
 public:
  explicit AppEvents(shell::AppHandle app) : app_(std::move(app)) {}
  void emit_to(const std::string& label, const std::string& event, const OrderedJson& payload) override {
    app_.events().emit_to(label, event, payload);
  }
  void emit_all(const std::string& event, const OrderedJson& payload) override {
    app_.events().emit_all(event, payload);
  }
  void emit_to_then(const std::string& label, const std::string& event, const OrderedJson& payload,
                    std::function<void()> ran) override {
    app_.events().emit_to_then(label, event, payload, std::move(ran));
  }
  void emit_all_then(const std::string& event, const OrderedJson& payload,
                     std::function<void()> ran) override {
    app_.events().emit_all_then(event, payload, std::move(ran));
  }

 private:
  shell::AppHandle app_;
};

game::GameCaller game_caller(const Invocation& in) {
  shell::WindowHandle window = in.call.window;
  return game::shell_game_caller(
      core::shell_flags().gate_open.load(),
      [window]() -> Result<std::string> {
        if (auto address = window.current_url()) return std::move(*address);
        return Err{std::string("the calling window shows no page")};
      },
      std::make_shared<AppEvents>(in.call.app), in.call.window_label);
}

game::LaunchRequest launch_request(const TakenArgs& args) {
  game::LaunchRequest request;
  request.preset = args.text("preset");
  request.ticket = args.opt_text("ticket");
  request.mode = args.opt_text("mode");
  request.diff = args.opt_text("diff");
  request.display = args.opt_text("display");
  request.res = args.opt_text("res");
  request.gfx = args.opt_text("gfx");
  request.vsync = args.optional<bool>("vsync");
  request.sound = args.optional<bool>("sound");
  request.lang = args.opt_text("lang");
  request.kind = args.opt_text("kind");
  request.tank = args.opt_text("tank");
  return request;
}

}  // namespace

void bind_game(Bindings& b) {
  b.state_type<game::SharedGameState>(config::StateId::Game);
  b.bind("yarvo_game_install", [](Invocation& in) {
    return game::yarvo_game_install(in.state_as<game::SharedGameState>(), game_caller(in),
                                    in.args.text("manifestUrl"), in.args.text("pack"));
  });
  b.bind("yarvo_game_control", [](Invocation& in) {
    return game::yarvo_game_control(in.state_as<game::SharedGameState>(), game_caller(in),
                                    in.args.text("action"));
  });
  b.bind("yarvo_game_status", [](Invocation& in) {
    return game::yarvo_game_status(in.state_as<game::SharedGameState>(), game_caller(in));
  });
  b.bind("yarvo_game_detect", [](Invocation& in) { return game::yarvo_game_detect(game_caller(in)); });
  b.bind("yarvo_game_launch",
         [](Invocation& in) { return game::yarvo_game_launch(game_caller(in), launch_request(in.args)); });
}

}  // namespace yarvo::router
