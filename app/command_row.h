// One row of the command table: the name, how it runs, its arguments in decoding order, its
// gates in testing order and its work. A row is written once, where the command is registered
// (app/commands/command_list.cpp):
//
//   sync_row("deck_seek", args(arg::U64{"deck"}, arg::U64{"targetFrame"}), needs(gate::engine()), deck_seek)
//
// with `CommandAnswer deck_seek(const CommandContext&, uint64_t deck, uint64_t target_frame)`, or,
// for a command that runs on the async runtime,
//
//   async_row("list_crates", args(), needs(gate::library()), list_crates)
//
// with `boost::asio::awaitable<CommandAnswer> list_crates(CommandContext ctx)` (arguments by value).
// A command written like a sync one whose work can take long (a large list, a playlist file)
// is registered with pool_row: the same steps, run in order with the other pool rows on the
// blocking pool, so the event loop stays free for parameter writes from every page.
// The row decodes every argument before the first gate, answers the first failing gate, and
// answers exactly once even when the work throws.
#pragma once

#include <utility>  // before Boost.Asio: its coroutine header uses std::exchange

#include <boost/asio/post.hpp>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "app/command_args.h"
#include "app/command_context.h"
#include "common/thread_name.h"
#include "platform/command_answer.h"
#include "platform/invocation.h"

namespace qv {

enum class Runs : uint8_t { Sync, Async, Pool };

// A test before the work: one argument (the deck index) or one component slot. When it fails
// the command answers its text as an error, or, for a gate with a fixed answer, that answer.
struct Gate {
  enum class Kind : uint8_t { DeckIndex, Engine, Library, StemsManager, Controllers };
  Kind kind;
  std::optional<CommandAnswer> otherwise;
};

namespace gate {
inline Gate deck_index() { return {Gate::Kind::DeckIndex, std::nullopt}; }
inline Gate engine() { return {Gate::Kind::Engine, std::nullopt}; }
inline Gate library() { return {Gate::Kind::Library, std::nullopt}; }
inline Gate stems_manager() { return {Gate::Kind::StemsManager, std::nullopt}; }
inline Gate controllers() { return {Gate::Kind::Controllers, std::nullopt}; }
// The slot is tested without failing: while it is empty the command answers `fixed`.
inline Gate engine_or(CommandAnswer fixed) { return {Gate::Kind::Engine, std::move(fixed)}; }
inline Gate stems_manager_or(CommandAnswer fixed) { return {Gate::Kind::StemsManager, std::move(fixed)}; }
inline Gate controllers_or(CommandAnswer fixed) { return {Gate::Kind::Controllers, std::move(fixed)}; }
}  // namespace gate

struct Needs {
  std::vector<Gate> gates;
  bool takes_state = true;
};

template <class... G>
Needs needs(G... gates) {
  return Needs{{std::move(gates)...}, true};
}
// For the few commands that work without AppState (dialogs, stage window, catalogue, files).
inline Needs needs_no_state() { return Needs{{}, false}; }

template <class... A>
struct ArgList {
  std::tuple<A...> items;
};
template <class... A>
ArgList<A...> args(A... items) {
  return {{items...}};
}

struct CommandRow {
  std::string_view name;
  Runs runs = Runs::Sync;
  // Performs the command for one invocation: at once for a sync row, as a task for an async one.
  std::function<void(const AppHandle&, std::unique_ptr<Invocation>)> perform;
  // The argument keys it reads; every other member of an invocation's arguments is ignored.
  std::vector<std::string_view> keys;
};

namespace command_detail {

template <class... A>
std::vector<std::string_view> keys_of(const ArgList<A...>& arg_list) {
  return std::apply([](const auto&... a) { return std::vector<std::string_view>{a.key...}; }, arg_list.items);
}

// The failure answer of the first gate that fails, or nothing; fills the context's components.
std::optional<CommandAnswer> pass_gates(const std::vector<Gate>& gates, CommandContext& ctx,
                                        std::optional<uint64_t> deck);
std::string exception_text(std::exception_ptr error);

// Decodes the arguments in order; the first failure ends decoding.
template <class... A>
Result<std::tuple<typename A::Value...>> decode_all(const std::tuple<A...>& items, const json::Value& args,
                                                    std::string_view command, std::optional<uint64_t>& deck) {
  std::optional<Error> failure;
  std::tuple<std::optional<typename A::Value>...> values;
  auto one = [&](const auto& a, auto& slot) {
    if (failure) return;
    auto value = arg::decode(a, args, command);
    if (!value) {
      failure = std::move(value).take_error();
      return;
    }
    if constexpr (std::is_same_v<std::decay_t<decltype(a)>, arg::U64>) {
      if (a.key == "deck") deck = *value;
    }
    slot = std::move(*value);
  };
  std::apply([&](auto&... slots) { std::apply([&](const auto&... as) { (one(as, slots), ...); }, items); }, values);
  if (failure) return std::move(*failure);
  return std::apply([](auto&... slots) { return std::tuple<typename A::Value...>(std::move(*slots)...); }, values);
}

// Argument decoding and gates: the answer that ends the command early, or nothing.
template <class... A>
std::optional<CommandAnswer> prepare(const std::tuple<A...>& items, const Needs& needs, std::string_view name,
                                     const Invocation& invocation, CommandContext& ctx,
                                     std::optional<std::tuple<typename A::Value...>>& values) {
  if (needs.takes_state && !ctx.state) return CommandAnswer::error("AppState is not managed yet");
  std::optional<uint64_t> deck;
  auto decoded = decode_all(items, invocation.args, name, deck);
  if (!decoded) return CommandAnswer::error(decoded.error());
  values = std::move(*decoded);
  return pass_gates(needs.gates, ctx, deck);
}

// Decoding, gates, work and the answer of one invocation, on the calling thread.
template <class... A, class Work>
auto run_inline(std::string_view name, ArgList<A...> arg_list, Needs needs, Work work) {
  return [name, items = std::move(arg_list.items), needs = std::move(needs), work](
             const AppHandle& app, std::unique_ptr<Invocation> invocation) {
    CommandContext ctx{app, needs.takes_state ? app.state() : nullptr, {}, {}, {}, {}};
    try {
      std::optional<std::tuple<typename A::Value...>> values;
      if (auto early = command_detail::prepare(items, needs, name, *invocation, ctx, values)) {
        invocation->reply.answer(std::move(*early));
        return;
      }
      invocation->reply.answer(std::apply([&](auto&... v) { return work(ctx, std::move(v)...); }, *values));
    } catch (...) {
      invocation->reply.answer(CommandAnswer::error(command_detail::exception_text(std::current_exception())));
    }
  };
}

}  // namespace command_detail

template <class... A, class Work>
CommandRow sync_row(std::string_view name, ArgList<A...> arg_list, Needs needs, Work work) {
  std::vector<std::string_view> keys = command_detail::keys_of(arg_list);
  return CommandRow{name, Runs::Sync, command_detail::run_inline(name, std::move(arg_list), std::move(needs), work),
                    std::move(keys)};
}

// The invocation is decoded there too: a 16 MiB playlist is read off the event loop. The pages
// take turns (AsyncRuntime::serial_queue); a pool stopped at the exit drops the invocation,
// whose reply then answers an error.
template <class... A, class Work>
CommandRow pool_row(std::string_view name, ArgList<A...> arg_list, Needs needs, Work work) {
  std::vector<std::string_view> keys = command_detail::keys_of(arg_list);
  auto inline_run = command_detail::run_inline(name, std::move(arg_list), std::move(needs), std::move(work));
  auto run = std::make_shared<const decltype(inline_run)>(std::move(inline_run));
  auto perform = [run](const AppHandle& app, std::unique_ptr<Invocation> invocation) {
    app.runtime().serial_queue().add(std::move(invocation), [run, app](std::unique_ptr<Invocation> taken) {
      if (current_thread_name().empty()) name_current_thread("quorvane-block");
      (*run)(app, std::move(taken));
    });
  };
  return CommandRow{name, Runs::Pool, std::move(perform), std::move(keys)};
}

template <class... A, class Work>
CommandRow async_row(std::string_view name, ArgList<A...> arg_list, Needs needs, Work work) {
  std::vector<std::string_view> keys = command_detail::keys_of(arg_list);
  auto perform = [name, items = std::move(arg_list.items), needs = std::move(needs), work](
                     const AppHandle& app, std::unique_ptr<Invocation> invocation) {
    std::shared_ptr<Invocation> owned(std::move(invocation));
    auto task = [name, items, needs, work, app, owned]() -> boost::asio::awaitable<CommandAnswer> {
      CommandContext ctx{app, needs.takes_state ? app.state() : nullptr, {}, {}, {}, {}};
      std::optional<std::tuple<typename A::Value...>> values;
      if (auto early = command_detail::prepare(items, needs, name, *owned, ctx, values)) co_return std::move(*early);
      co_return co_await std::apply([&](auto&... v) { return work(ctx, std::move(v)...); }, *values);
    };
    boost::asio::co_spawn(app.runtime().executor(), std::move(task),
                          [owned](std::exception_ptr error, CommandAnswer answer) {
                            if (error) answer = CommandAnswer::error(command_detail::exception_text(error));
                            owned->reply.answer(std::move(answer));
                          });
  };
  return CommandRow{name, Runs::Async, std::move(perform), std::move(keys)};
}

}  // namespace qv
