#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vorb-site/html_writer.h"

namespace vorb::site {

// The reader's colour scheme.
enum class ThemeChoice : std::uint8_t { System = 0, Light = 1, Dark = 2 };

// "system", "light" or "dark".
std::string_view theme_choice_name(ThemeChoice choice);
// The scheme the theme switch offers next: System, Light, Dark, System, ...
ThemeChoice next_theme(ThemeChoice choice);

// The signed-in user as the chrome shows it.
struct ChromeAccount {
  std::string name;
  std::string avatar_url;  // empty when the user has none
  bool is_admin = false;
  bool has_profile = false;
};

// The per-request input of the page chrome.
struct ChromeContext {
  std::string path;  // the request path as received
  std::optional<ChromeAccount> account;
  ThemeChoice theme = ThemeChoice::System;
  // In a watching preview: the build the page shows, told to the reload script so that a tab
  // that reconnects to a restarted preview reloads when the build changed meanwhile.
  std::optional<std::string> build{};
};

// A piece of markup written later, exactly once, into a writer.
using DeferredView = std::function<void(HtmlWriter&)>;

// Percent-encodes every byte of `text` except ASCII letters and digits, for a query value.
std::string encode_query_value(std::string_view text);

// The site header: brand link, menu toggle, site navigation with `section` marked current, the
// search link and `actions`.
void write_site_header(HtmlWriter& w, std::string_view site_name, std::string_view home_url,
                       std::optional<std::string_view> section, bool show_console,
                       const DeferredView& actions);

// The header actions: the theme switch form, then the preview badge, the sign-in link or the
// account menu.
void write_header_actions(HtmlWriter& w, std::string_view path,
                          const std::optional<ChromeAccount>& account, std::string_view theme_name,
                          std::string_view next_theme_name, bool preview);

// The deferred header actions of one request: copies of the chrome's path, account and theme and
// the site's preview flag.
DeferredView header_actions_slot(const ChromeContext& chrome, bool preview);

// The signed-in user's menu.
void write_account_menu(HtmlWriter& w, const ChromeAccount& account);

// The avatar image, or the initial when `avatar_url` is empty.
void write_avatar_initial(HtmlWriter& w, std::string_view avatar_url, std::string_view initial,
                          std::string_view cls);

// The site footer; the link columns are left out when `preview` is set.
void write_site_footer(HtmlWriter& w, std::string_view site_name,
                       std::optional<std::string_view> version,
                       std::optional<std::string_view> install_url,
                       const std::optional<ChromeAccount>& account, std::string_view path,
                       bool preview);

}  // namespace vorb::site
