// The game client family's commands. Each body hands the family the calling
// window as the engine policy needs it (the Gate flag as it is now, the
// compiled-in Panel address, the page's committed address) and the window
// its install progress goes to.

#include <memory>

#include "src/core/shell_flags.h"
#include "src/game_client/commands.h"
#include "src/router/bindings.h"
#include "window-shell/engine/application.h"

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

game::GameCaller game_caller(const shell::CommandCall& call) {
  shell::WindowHandle window = call.window;
  return game::shell_game_caller(
      core::shell_flags().gate_open.load(),
      [window]() -> Result<std::string> {
        if (auto address = window.current_url()) return std::move(*address);
        return Err{std::string("the calling window shows no page")};
      },
      std::make_shared<AppEvents>(call.app), call.window_label);
}

}  // namespace

void bind_game_client(Bindings& b) {
  using game::SharedGameState;
  using shell::CommandCall;
  b.bind<cmd::YarvoGameInstall>(
      [](SharedGameState& state, CommandCall& call, const cmd::YarvoGameInstallArgs& args) {
        return game::yarvo_game_install(state, game_caller(call), args.manifestUrl, args.pack);
      });
  b.bind<cmd::YarvoGameControl>(
      [](SharedGameState& state, CommandCall& call, const cmd::YarvoGameControlArgs& args) {
        return game::yarvo_game_control(state, game_caller(call), args.action);
      });
  b.bind<cmd::YarvoGameStatus>([](SharedGameState& state, CommandCall& call) {
    return game::yarvo_game_status(state, game_caller(call));
  });
  // The two rows below take the state, so an unregistered one is refused,
  // but do not use it.
  b.bind<cmd::YarvoGameDetect>(
      [](SharedGameState&, CommandCall& call) { return game::yarvo_game_detect(game_caller(call)); });
  b.bind<cmd::YarvoGameLaunch>([](SharedGameState&, CommandCall& call, const cmd::YarvoGameLaunchArgs& args) {
    const game::LaunchRequest request{.preset = args.preset,
                                      .ticket = args.ticket,
                                      .mode = args.mode,
                                      .diff = args.diff,
                                      .display = args.display,
                                      .res = args.res,
                                      .gfx = args.gfx,
                                      .vsync = args.vsync,
                                      .sound = args.sound,
                                      .lang = args.lang,
                                      .kind = args.kind,
                                      .tank = args.tank};
    return game::yarvo_game_launch(game_caller(call), request);
  });
}

}  // namespace yarvo::router
