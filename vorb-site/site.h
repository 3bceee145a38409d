#pragma once

// Everything the site views offer: the theme and site context, content types, page URLs, the
// sidebar and article views, and the page documents.
#include "vorb-site/article_view.h"
#include "vorb-site/chrome.h"
#include "vorb-site/components.h"
#include "vorb-site/content_type.h"
#include "vorb-site/document.h"
#include "vorb-site/html_writer.h"
#include "vorb-site/icons.h"
#include "vorb-site/links.h"
#include "vorb-site/notice.h"
#include "vorb-site/pages.h"
#include "vorb-site/sidebar.h"
#include "vorb-site/site_ids.h"
#include "vorb-site/theme.h"
