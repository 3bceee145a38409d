#include "vorb-render/pipeline.h"

#include <span>

#include "vorb-base/digest.h"
#include "vorb-base/fs.h"
#include "vorb-base/interrupt.h"
#include "vorb-base/random.h"
#include "vorb-base/staged_dir.h"
#include "vorb-base/unicode.h"
#include "vorb-core/math.h"
#include "vorb-core/page.h"
#include "vorb-postproc/citations.h"
#include "vorb-postproc/clobbering.h"
#include "vorb-postproc/ingest.h"
#include "vorb-postproc/link_index.h"
#include "vorb-postproc/reserved.h"
#include "vorb-render/asset_probe.h"
#include "vorb-render/diagnostics.h"
#include "vorb-render/extension.h"
#include "vorb-render/manifest_assembly.h"
#include "vorb-render/manifest_json.h"
#include "vorb-render/math_bridge.h"
#include "vorb-render/page_glossary.h"
#include "vorb-render/page_reader.h"
#include "vorb-render/project.h"
#include "vorb-render/render_output.h"
#include "vorb-render/snapshot.h"
#include "vorb-render/text_direction.h"
#include "vorb-site/site_ids.h"

namespace vorb::render {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kVorbVersion = VORB_VERSION;

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  if (from.empty()) return text;
  size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
  return text;
}

// Runs `f`, wrapping any error it throws in `context`.
template <typename F>
decltype(auto) in_step(const std::string& context, F&& f) {
  return base::with_context(context, std::forward<F>(f));
}

// Runs `f`, turning a std::filesystem error into a ChainedError with the system's text.
template <typename F>
decltype(auto) fs_step(F&& f) {
  try {
    return f();
  } catch (const fs::filesystem_error& e) {
    throw base::ChainedError(e.code().message());
  }
}

enum class Plan { Reuse, Partial, Full };

// Where an incremental build keeps the record key of its render directory: the pages a later
// build reuses carry the key they were rendered with.
fs::path record_key_file(const fs::path& copy_dir) { return copy_dir / ".vorb" / "record-key"; }

// The key the render directory's pages were rendered with, or none: only a regular file of this
// build's own is read (a link is not followed, and a pipe there would never answer).
std::optional<std::string> saved_record_key(const fs::path& copy_dir) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(record_key_file(copy_dir), ec))) return std::nullopt;
  try {
    std::string key = base::read_file(record_key_file(copy_dir), 64);
    if (core::is_record_key(key)) return key;
  } catch (const base::ChainedError&) {
  }
  return std::nullopt;
}

// A warning for each heading of `page` whose id the ingest drops: the served page would lack it,
// so "On this page" and every link to it would lead nowhere.
void warn_about_dropped_heading_ids(const core::PageEntry& page,
                                    std::vector<core::Diagnostic>& diagnostics) {
  for (const core::Section& section : page.info.sections) {
    if (!postproc::drops_heading_id(section.id, site::kSiteIds)) continue;
    diagnostics.push_back(make_diagnostic(
        page.source, "heading \"" + base::quoted_value(section.title) + "\" has the id `" +
                         base::quoted_value(section.id) +
                         "`, which the site uses for its own page elements, so the served page "
                         "drops it; give the heading another id by writing {#an-id} after its "
                         "text"));
  }
}

}  // namespace

BuildOutcome run_build_pipeline(const fs::path& project_dir, const BuildOptions& options,
                                Renderer& renderer, const MessageSink& sink) {
  std::vector<core::Diagnostic> diagnostics;

  // 1-2. The project and its extension.
  LoadedProject project = load_project(
      project_dir, options.strict ? Strictness::Strict : Strictness::Lenient, diagnostics);
  const fs::path project_root = project.root;
  std::string extension_version = ensure_project_extension(project_root, diagnostics);

  // 3-5. The copy, which every later lookup of project files reads.
  SnapshotChanges changes = in_step("copying the project to render it",
                                    [&] { return sync_snapshot(project_root, options.copy_dir); });
  for (auto& left_out : changes.passed_over) {
    diagnostics.push_back(make_diagnostic(std::move(left_out.path), std::move(left_out.reason)));
  }
  project.root = fs_step([&] { return fs::canonical(options.copy_dir); });
  const std::string copy_text = base::utf8_lossy(project.root.string());
  const std::string project_text = base::utf8_lossy(project_root.string());

  base::throw_if_interrupted();

  // 6-7. The render plan.
  Plan plan = Plan::Full;
  std::vector<std::string> inputs;
  std::error_code ec;
  const std::vector<std::string> unrendered =
      options.incremental ? read_unrendered(options.copy_dir) : std::vector<std::string>();
  if (options.incremental && fs::is_directory(options.render_dir, ec)) {
    if (changes.empty() && unrendered.empty()) {
      plan = Plan::Reuse;
    } else if (auto partial = incremental_inputs(changes, options.render_dir, unrendered)) {
      plan = Plan::Partial;
      inputs = std::move(*partial);
    }
  }
  // The key of this render: new with every full render, else the one the kept pages carry.
  std::optional<std::string> record_key;
  if (plan != Plan::Full && !(record_key = saved_record_key(options.copy_dir))) plan = Plan::Full;
  // The key is recorded once a whole render has ended well, and the old one is gone before it
  // starts: a whole render that failed, was interrupted, or left the old pages in place is never
  // taken for the render of the key on record, and the next build renders all again.
  if (plan == Plan::Full) {
    inputs.clear();
    record_key = base::random_hex(16);
    if (options.incremental) {
      in_step("removing the last render's key", [&] {
        if (!fs::remove(record_key_file(options.copy_dir), ec) && ec) throw base::os_error(ec.value());
      });
    }
  }
  if (plan == Plan::Full && fs::exists(fs::symlink_status(options.render_dir, ec))) {
    in_step("clearing the render directory", [&] { base::remove_tree(options.render_dir); });
  }
  in_step("creating " + base::utf8_lossy(options.render_dir.string()),
          [&] { base::make_directories(options.render_dir); });

  // 8. Renderer facts.
  core::RendererInfo renderer_info{std::string(renderer.name()), renderer.version(),
                                   "vorb-html@" + extension_version};

  // 9. Maths.
  core::MathSetup math;
  try {
    // Judged on the project, not the copy, where a link that leaves the project is gone.
    math = core::build_math_setup(project_root, project.config);
  } catch (const base::ChainedError& e) {
    math = math_setup_diagnostic(diagnostics, e.display());
  }
  MathToHtml math_to_html = math_converter_for(math);

  // 10. Render.
  if (plan != Plan::Reuse) {
    std::vector<core::Diagnostic> rendered;
    std::optional<std::string> render_error;
    bool renderer_failed = false;  // it ran and failed, rather than could not run
    try {
      RenderRequest request{project.root, options.render_dir, inputs, math, *record_key};
      rendered = renderer.render(request, [&](const std::string& line) {
        sink(replace_all(line, copy_text, project_text));
      });
    } catch (const base::ChainedError& e) {
      render_error = e.display();
      renderer_failed = dynamic_cast<const RendererFailed*>(&e) != nullptr;
    }
    // A partial render that failed leaves the rest of the render as it was, and its sources to be
    // rendered again with the next change: the next render is then as small as this one.
    const bool keep_render = render_error && plan == Plan::Partial;
    if (options.incremental) {
      in_step("recording the pages to render", [&] {
        save_unrendered(options.copy_dir, keep_render ? inputs : std::vector<std::string>());
      });
    }
    // An interrupt stops Quarto, which then fails: nothing of that render is worth keeping.
    base::throw_if_interrupted();
    try {
      copy_freeze_back(project.root, project_root);
    } catch (const base::ChainedError& e) {
      diagnostics.push_back(freeze_diagnostic(e.display()));
    }
    if (render_error) {
      if (!keep_render) fs::remove_all(options.render_dir, ec);
      std::string message = replace_all(*render_error, copy_text, project_text);
      if (renderer_failed) throw RendererFailed(std::move(message));
      throw base::ChainedError(std::move(message));
    }
    if (plan == Plan::Full && options.incremental) {
      in_step("recording the render's key", [&] {
        base::make_directories(record_key_file(options.copy_dir).parent_path());
        base::write_file_atomic(record_key_file(options.copy_dir), *record_key, 0600);
      });
    }
    for (auto& d : rendered) {
      d.message = replace_all(std::move(d.message), copy_text, project_text);
      diagnostics.push_back(std::move(d));
    }
  }

  // 11-12. Read the render.
  RenderOutput output = ingest_render_output(project.root, project.config.project.title,
                                             options.render_dir, *record_key, diagnostics);
  if (output.pages.empty()) throw base::ChainedError("the render produced no pages");

  // 13. The build is written beside the build directory and put in its place whole at the end,
  // so the build directory always holds one whole build. Errors from here on name the step and the
  // directory, which the user chose (--out) and may not be able to write.
  const std::string writing = "writing the build to " + base::utf8_lossy(options.out_dir.string());
  std::unique_ptr<base::StagedDir> staged;
  in_step(writing, [&] { staged = std::make_unique<base::StagedDir>(options.out_dir); });
  const fs::path& out_dir = staged->path();

  // 14. Assets: linked where that is safe, and taken over unmeasured where unchanged.
  std::vector<core::Asset> assets;
  assets.reserve(output.assets.size());
  BuildListing written;
  AssetOrigins origins;
  for (const auto& path : output.assets) {
    base::throw_if_interrupted();
    in_step(writing, [&] {
      in_step("copying " + path, [&] {
        assets.push_back(bring_asset(options.render_dir, path, out_dir, options.render_dir_after,
                                     options.previous, origins));
      });
    });
    written.emplace("assets/" + path, WrittenFile{assets.back().size, assets.back().hash});
  }

  // 15. Per-page passes.
  for (auto& page : output.pages) {
    page.body = postproc::drop_author_classes(page.body);
    build_page_glossary(project.glossary, math_to_html, page, diagnostics);
    page.body = postproc::apply_citations(page.body);
    // Left to the browser, `auto` would be judged per element: the article by its header (the
    // project's name comes first there), the body by its own text.
    core::PageInfo& info = page.entry.info;
    if (info.dir == "auto") {
      info.dir = resolve_auto_direction(info.title.value_or(""), page.body, info.lang.value_or(""));
    }
    page.body = with_page_language(std::move(page.body), info);
    page.entry.content_hash = base::blake3_digest(page.body);
  }

  // 16-17. Navigation and the manifest.
  core::Manifest manifest;
  manifest.nav = build_nav(project.quarto_settings.entries, nav_page_views(output.pages));
  manifest.pages = build_page_entries(output.pages);
  const auto& settings = project.config.project;
  manifest.project = settings.slug;
  manifest.title = settings.title;
  manifest.kind = settings.kind;
  manifest.description = settings.description;
  manifest.access = project.config.access;
  manifest.resources = project.config.resources;
  manifest.git_sha = options.git_sha;
  manifest.image_digest = options.image_digest;
  manifest.vorb_version = kVorbVersion;
  manifest.glossary = render_manifest_glossary(project.glossary, math_to_html);
  manifest.schema = core::kManifestSchema;
  manifest.renderer = std::move(renderer_info);
  manifest.assets = std::move(assets);

  // 18-19. The ingest pass over every page, then the page files.
  postproc::BuildLinkIndex links = postproc::build_link_index(manifest);
  for (size_t i = 0; i < output.pages.size(); ++i) {
    base::throw_if_interrupted();
    auto& entry = manifest.pages[i];
    const auto& body = output.pages[i].body;
    postproc::IngestOptions ingest{"/", entry.file, links,
                                   std::span<const std::string_view>(kFrameHosts), site::kSiteIds};
    // A refused page is named as a diagnostic names its file.
    postproc::IngestOutput result =
        in_step(entry.source, [&] { return postproc::ingest_page(body, ingest); });
    entry.assets.assign(result.assets.begin(), result.assets.end());
    entry.links.assign(result.links.begin(), result.links.end());
    for (auto& warning : result.warnings) {
      warning.file = entry.source;
      diagnostics.push_back(std::move(warning));
    }
    warn_about_dropped_heading_ids(entry, diagnostics);
    fs::path target = out_dir / "pages" / entry.file;
    in_step(writing, [&] {
      in_step("writing pages/" + entry.file, [&] {
        base::make_directories(target.parent_path());
        base::write_file(target, body);
      });
    });
    written.emplace("pages/" + entry.file, WrittenFile{body.size(), entry.content_hash});
  }

  // 20-21. Check and write the manifest.
  base::throw_if_interrupted();
  if (auto problems = core::validate_manifest(manifest); !problems.empty()) {
    throw core::ManifestError(std::move(problems));
  }
  in_step(writing, [&] {
    in_step("writing manifest.json", [&] {
      const std::string text = write_manifest_json(manifest);
      base::write_file(out_dir / "manifest.json", text);
      written.emplace("manifest.json", WrittenFile{text.size(), base::blake3_digest(text)});
    });
    base::throw_if_interrupted();
    if (options.placement == Placement::InPlace) {
      in_step("replacing the previous build", [&] {
        check_build_folder(out_dir, written);
        staged->commit();
      });
      staged.reset();
    }
  });

  return BuildOutcome{std::move(manifest), std::move(diagnostics), options.out_dir,
                      std::move(staged),   std::move(written),     std::move(origins)};
}

}  // namespace vorb::render
