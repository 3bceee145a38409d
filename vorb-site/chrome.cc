/*
 * Writes the site header, its action area, the account menu and the footer through HtmlWriter,
 * driven by fixed tables of navigation and account rows. write_site_header lays out the brand, the
 * menu toggle and the site nav, then runs the actions callback inside the header's action area.
 * header_actions_slot builds that callback from a ChromeContext. One account table feeds both the
 * menu and the footer's Account column, filtered by holds. Where a conditional item is left out,
 * marker() is written in its place.
 */
#include "vorb-site/chrome.h"

#include <array>

#include "vorb-site/icons.h"
#include "vorb-site/links.h"

namespace vorb::site {
namespace {

// The fixed texts that name the organisation behind the hub.
constexpr std::string_view kGroupName = "Verified Optimisation and Robust Bayesian Research Group";
constexpr std::string_view kInstitutionName = "Northfield Institute of Technology";
constexpr std::string_view kInstitutionUrl = "https://www.northfield.example/";
constexpr std::string_view kGroupGithubUrl = "https://github.com/vorb-research";

// Written raw inside the brand's svg, whose viewBox of 0 0 64 64 sets the coordinates these shapes
// use.
constexpr std::string_view kLogoMarkup =
    R"~(<g fill="none" stroke-width="3" transform="rotate(-30 32 32)"><ellipse class="ring-outer" cx="32" cy="32" rx="27" ry="15"></ellipse><ellipse class="ring-middle" cx="32" cy="32" rx="17.5" ry="9.5"></ellipse><ellipse class="ring-inner" cx="32" cy="32" rx="8" ry="4.5"></ellipse></g>)~"
    R"(<g class="samples"><circle cx="17" cy="44" r="2"></circle><circle cx="24" cy="31" r="2"></circle><circle cx="41" cy="35" r="2"></circle><circle cx="46" cy="20" r="2"></circle><circle cx="29" cy="45" r="2"></circle><circle cx="38" cy="25" r="2"></circle></g>)"
    R"(<circle class="mode" cx="32" cy="32" r="4"></circle>)";

// key is compared with the current section to set aria-current, and is written as data-nav-item.
struct NavRow {
  std::string_view href;
  std::string_view key;
  std::string_view label;
};

constexpr std::array<NavRow, 6> kSiteNav{{
    {"/p/", "projects", "Projects"},
    {"/blog/", "blog", "Blog"},
    {"/glossary/", "glossary", "Glossary"},
    {"/team/", "team", "Team"},
    {"/chat", "chat", "Chat"},
    {"/console", "console", "Console"},
}};

// When an account row is shown; holds tests it against the signed-in account.
enum class When { Always, HasProfile, IsAdmin };

struct AccountRow {
  std::string_view icon;
  std::string_view href;
  std::string_view label;
  When when;
};

// Rows whose condition fails are replaced by a marker, both in the menu and in the footer.
constexpr std::array<AccountRow, 6> kAccountRows{{
    {"projects", "/console", "Your projects", When::Always},
    {"profile", "/console/profile", "Your profile", When::HasProfile},
    {"drafts", "/console/drafts", "Drafts", When::Always},
    {"key", "/console/tokens", "Tokens and keys", When::Always},
    {"sessions", "/console/sessions", "Sessions", When::Always},
    {"shield", "/admin", "Admin", When::IsAdmin},
}};

// Always falls through to true, as does any value outside the enumerators.
bool holds(When when, const ChromeAccount& account) {
  switch (when) {
    case When::HasProfile:
      return account.has_profile;
    case When::IsAdmin:
      return account.is_admin;
    case When::Always:
      break;
  }
  return true;
}

// The return path is passed through encode_query_value before it is appended as one query value.
std::string sign_in_url(std::string_view path) {
  return "/auth/login?return=" + encode_query_value(path);
}

// The brand link holds the logo svg followed by the site name as text. The header points it at
// home_url and the footer always at "/".
void write_brand(HtmlWriter& w, std::string_view site_name, std::string_view home_url) {
  w.tag("a").attr("href", home_url).attr("target", "_self").cls("vorb-brand").open();
  w.tag("svg")
      .attr("viewBox", "0 0 64 64")
      .attr("aria-hidden", "true")
      .attr("focusable", "false")
      .cls("vorb-logo")
      .open();
  w.raw(kLogoMarkup);
  w.close("svg");
  w.text(site_name);
  w.close("a");
}

// Attributes are set before open() in every branch because open() ends the start tag. "dark" and
// "light" get their own drawings; any other name, "system" included, gets the third.
void write_theme_icon(HtmlWriter& w, std::string_view theme_name) {
  auto svg = w.tag("svg");
  svg.attr("viewBox", "0 0 24 24").attr("fill", "none").attr("stroke", "currentColor");
  svg.attr("stroke-width", "2");
  if (theme_name == "dark") {
    svg.attr("stroke-linecap", "round").attr("stroke-linejoin", "round").open();
    w.raw(R"(<path d="M21 12.8A9 9 0 1 1 11.2 3a7 7 0 0 0 9.8 9.8Z"></path>)");
  } else if (theme_name == "light") {
    svg.attr("stroke-linecap", "round").open();
    w.raw(
        R"(<circle cx="12" cy="12" r="4"></circle><path d="M12 2v2M12 20v2M4.9 4.9l1.4 1.4M17.7 17.7l1.4 1.4M2 12h2M20 12h2M4.9 19.1l1.4-1.4M17.7 6.3l1.4-1.4"></path>)");
  } else {
    svg.open();
    w.raw(
        R"(<circle cx="12" cy="12" r="9"></circle><path d="M12 3a9 9 0 0 1 0 18Z" fill="currentColor"></path>)");
  }
  w.close("svg");
}

// The first character of `name` (a whole UTF-8 sequence), ASCII lower case raised; "?" when empty.
std::string avatar_letter(std::string_view name) {
  if (name.empty()) return "?";
  const auto lead = static_cast<unsigned char>(name[0]);
  std::size_t len = 1;
  // The length comes from the lead byte alone: 0xF0 and up gives 4, 0xE0 gives 3, 0xC0 gives 2,
  // and anything else gives 1. For "éa" the lead 0xC3 keeps 2 bytes, and for "bob" the result is
  // "B". substr stops at the end of a shorter name.
  if (lead >= 0xF0) {
    len = 4;
  } else if (lead >= 0xE0) {
    len = 3;
  } else if (lead >= 0xC0) {
    len = 2;
  }
  std::string letter(name.substr(0, len));
  if (letter.size() == 1 && letter[0] >= 'a' && letter[0] <= 'z') letter[0] -= 'a' - 'A';
  return letter;
}

// Every footer link is a list item that opens in the same tab.
void self_link(HtmlWriter& w, std::string_view href, std::string_view label) {
  w.tag("li").open();
  w.tag("a").attr("href", href).attr("target", "_self").open();
  w.text(label);
  w.close("a");
  w.close("li");
}

// The list items between the ul tags come from the links callback, so each column writes its own.
void footer_heading(HtmlWriter& w, std::string_view heading, const DeferredView& links) {
  w.tag("div").open();
  w.tag("p").cls("vorb-footer-heading").open();
  w.text(heading);
  w.close("p");
  w.tag("ul").open();
  links(w);
  w.close("ul");
  w.close("div");
}

}  // namespace

std::string_view theme_choice_name(ThemeChoice choice) {
  switch (choice) {
    case ThemeChoice::Light:
      return "light";
    case ThemeChoice::Dark:
      return "dark";
    case ThemeChoice::System:
      break;
  }
  return "system";
}

// Cycles System, Light, Dark and back to System; the theme button submits this next value.
ThemeChoice next_theme(ThemeChoice choice) {
  switch (choice) {
    case ThemeChoice::System:
      return ThemeChoice::Light;
    case ThemeChoice::Light:
      return ThemeChoice::Dark;
    case ThemeChoice::Dark:
      break;
  }
  return ThemeChoice::System;
}

std::string encode_query_value(std::string_view text) { return percent_encode(text, ""); }

// aria-current goes only on the row whose key equals section; with no section, nothing is marked.
// The console row is shown only when show_console is set.
void write_site_header(HtmlWriter& w, std::string_view site_name, std::string_view home_url,
                       std::optional<std::string_view> section, bool show_console,
                       const DeferredView& actions) {
  const auto is_current = [&](std::string_view key) { return section && *section == key; };
  w.tag("header").cls("vorb-header").open();
  w.tag("div").cls("vorb-header-inner").open();
  write_brand(w, site_name, home_url);
  w.raw(
      R"(<input id="vorb-menu-toggle" class="vorb-menu-toggle vorb-visually-hidden" type="checkbox" aria-label="Site menu">)");
  w.raw(
      R"(<label for="vorb-menu-toggle" class="vorb-icon-button vorb-menu-button" aria-hidden="true" title="Menu"><svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round"><path d="M4 7h16M4 12h16M4 17h16"></path></svg></label>)");
  w.tag("nav").attr("aria-label", "Site").cls("vorb-site-nav").open();
  for (const NavRow& row : kSiteNav) {
    if (row.key == "console" && !show_console) continue;
    w.tag("a")
        .attr("href", row.href)
        .attr("data-nav-item", row.key)
        .attr_if(is_current(row.key), "aria-current", "page")
        .attr("target", "_self")
        .open();
    w.text(row.label);
    w.close("a");
  }
  w.marker();
  w.close("nav");
  w.tag("div").cls("vorb-header-actions").open();
  w.tag("a")
      .attr("href", "/search")
      .attr("target", "_self")
      .attr("title", "Search (Ctrl+K)")
      .attr("aria-label", "Search")
      .attr("aria-keyshortcuts", "Control+K Meta+K /")
      .attr("data-vorb-search", "")
      .attr_if(is_current("search"), "aria-current", "page")
      .cls("vorb-icon-button vorb-search-link")
      .open();
  w.raw(
      R"(<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round"><circle cx="11" cy="11" r="7"></circle><path d="M20 20l-4-4"></path></svg>)");
  w.close("a");
  // With an empty actions callback, the action area holds only the search link.
  if (actions) actions(w);
  w.close("div");
  w.close("div");
  w.close("header");
}

// The theme form posts the next theme name, with the current path as the return field. Exactly one
// item follows it: a preview badge in preview, a sign-in link when there is no account, or
// otherwise the account menu.
void write_header_actions(HtmlWriter& w, std::string_view path,
                          const std::optional<ChromeAccount>& account, std::string_view theme_name,
                          std::string_view next_theme_name, bool preview) {
  w.tag("form").attr("method", "post").attr("action", "/_vorb/theme").cls("vorb-theme").open();
  w.tag("input").attr("type", "hidden").attr("name", "return").attr("value", path).void_element();
  const std::string title =
      "Theme: " + std::string(theme_name) + " (switch to " + std::string(next_theme_name) + ")";
  const std::string label = "Colour theme: " + std::string(theme_name) + ". Switch to " +
                            std::string(next_theme_name) + ".";
  w.tag("button")
      .attr("type", "submit")
      .attr("name", "theme")
      .attr("value", next_theme_name)
      .attr("title", title)
      .attr("aria-label", label)
      .cls("vorb-icon-button")
      .open();
  write_theme_icon(w, theme_name);
  w.close("button");
  w.close("form");
  if (preview) {
    w.tag("span")
        .attr("title", "Local preview: links to other projects and sign-in are not available")
        .cls("vorb-badge vorb-badge--preview")
        .open();
    w.text("Preview");
    w.close("span");
  } else if (!account) {
    w.tag("a").attr("href", sign_in_url(path)).attr("target", "_self").cls("vorb-button").open();
    w.text("Sign in");
    w.close("a");
  } else {
    write_account_menu(w, *account);
  }
}

// The lambda captures path, account and theme by value instead of holding chrome, and turns the
// theme and its successor into names only when called.
DeferredView header_actions_slot(const ChromeContext& chrome, bool preview) {
  return
      [path = chrome.path, account = chrome.account, theme = chrome.theme, preview](HtmlWriter& w) {
        write_header_actions(w, path, account, theme_choice_name(theme),
                             theme_choice_name(next_theme(theme)), preview);
      };
}

// With a URL, draws a 32 by 32 img with an empty alt. Otherwise draws a span holding the initial,
// hidden from assistive technology, with vorb-avatar-initial added to cls.
void write_avatar_initial(HtmlWriter& w, std::string_view avatar_url, std::string_view initial,
                          std::string_view cls) {
  if (!avatar_url.empty()) {
    w.tag("img")
        .attr("src", avatar_url)
        .attr("alt", "")
        .attr("width", "32")
        .attr("height", "32")
        .cls(cls)
        .void_element();
    return;
  }
  const std::string classes = std::string(cls) + " vorb-avatar-initial";
  w.tag("span").attr("aria-hidden", "true").cls(classes).open();
  w.text(initial);
  w.close("span");
}

// The initial is computed once and drawn twice: small in the summary and large in the menu head.
// The small label reads "Administrator" or "Signed in" according to is_admin.
void write_account_menu(HtmlWriter& w, const ChromeAccount& account) {
  const std::string initial = avatar_letter(account.name);
  w.tag("details").attr("data-vorb-menu", "").cls("vorb-account").open();
  w.tag("summary")
      .attr("title", "Signed in as " + account.name)
      .attr("aria-label", "Account menu for " + account.name)
      .cls("vorb-avatar")
      .open();
  write_avatar_initial(w, account.avatar_url, initial, "vorb-avatar-img");
  w.close("summary");
  w.tag("div").cls("vorb-account-menu").open();
  w.tag("div").cls("vorb-account-head").open();
  write_avatar_initial(w, account.avatar_url, initial, "vorb-avatar-img vorb-avatar-img--large");
  w.tag("div").open();
  w.tag("strong").open();
  w.text(account.name);
  w.close("strong");
  w.tag("small").open();
  w.text(account.is_admin ? "Administrator" : "Signed in");
  w.close("small");
  w.close("div");
  w.close("div");
  w.tag("nav").attr("aria-label", "Account").cls("vorb-account-items").open();
  for (const AccountRow& row : kAccountRows) {
    if (!holds(row.when, account)) {
      w.marker();
      continue;
    }
    w.tag("a").attr("href", row.href).cls("vorb-account-item").open();
    write_icon(w, row.icon);
    w.text(row.label);
    w.close("a");
  }
  w.close("nav");
  w.tag("form")
      .attr("method", "post")
      .attr("action", "/auth/logout")
      .cls("vorb-account-foot")
      .open();
  w.tag("button").attr("type", "submit").cls("vorb-account-item").open();
  write_icon(w, "sign-out");
  w.text("Sign out");
  w.close("button");
  w.close("form");
  w.close("div");
  w.close("details");
}

// In preview, the whole links nav becomes one marker. Otherwise the Account column offers sign-in
// when there is no account, or the same conditional rows as the menu. The For authors column shows
// the install link only when install_url is given.
void write_site_footer(HtmlWriter& w, std::string_view site_name,
                       std::optional<std::string_view> version,
                       std::optional<std::string_view> install_url,
                       const std::optional<ChromeAccount>& account, std::string_view path,
                       bool preview) {
  w.tag("footer").cls("vorb-footer").open();
  w.tag("div").cls("vorb-footer-inner").open();

  w.tag("div").cls("vorb-footer-about").open();
  write_brand(w, site_name, "/");
  w.tag("p").open();
  w.text("Notes, projects and writing from the " + std::string(kGroupName) + " (Vorb) at the ");
  w.tag("a").attr("href", kInstitutionUrl).open();
  w.text(kInstitutionName);
  w.close("a");
  w.text(".");
  w.close("p");
  w.tag("p").cls("vorb-footer-maintainer").open();
  w.text("Built and maintained by ");
  w.tag("a").attr("href", kGroupGithubUrl).open();
  w.text("Vorb Research");
  w.close("a");
  w.text(".");
  w.close("p");
  w.close("div");

  if (preview) {
    w.marker();
  } else {
    w.tag("nav").attr("aria-label", "Footer").cls("vorb-footer-links").open();
    footer_heading(w, "Explore", [](HtmlWriter& w) {
      self_link(w, "/", "Home");
      self_link(w, "/p/", "Projects");
      self_link(w, "/blog/", "Blog");
      self_link(w, "/glossary/", "Glossary");
      self_link(w, "/team/", "Team");
      self_link(w, "/search", "Search");
    });
    // Capturing account and path by reference holds because footer_heading runs the callback
    // before returning.
    footer_heading(w, "Account", [&](HtmlWriter& w) {
      if (!account) {
        self_link(w, sign_in_url(path), "Sign in with GitHub");
        return;
      }
      for (const AccountRow& row : kAccountRows) {
        if (holds(row.when, *account)) {
          self_link(w, row.href, row.label);
        } else {
          w.marker();
        }
      }
    });
    footer_heading(w, "For authors", [&](HtmlWriter& w) {
      self_link(w, "/p/vorb-hub-docs/", "Writing notes");
      if (install_url) {
        self_link(w, *install_url, "Install vorb");
      } else {
        w.marker();
      }
      self_link(w, kGroupGithubUrl, "Vorb on GitHub");
    });
    w.close("nav");
  }
  w.close("div");

  w.tag("div").cls("vorb-footer-base").open();
  w.tag("span").open();
  w.text(std::string(site_name) + " \u00B7 " + std::string(kGroupName) + ", " +
         std::string(kInstitutionName));
  w.close("span");
  // Without a version, a marker stands where the version span would be.
  if (version) {
    w.tag("span").open();
    w.text("vorb " + std::string(*version));
    w.close("span");
  } else {
    w.marker();
  }
  w.close("div");
  w.close("footer");
}

}  // namespace vorb::site
