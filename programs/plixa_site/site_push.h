// --push: the site's history sent to its upstream, where PCs that share it
// meet. A push refused because another PC pushed first is followed by a
// pull with rebase and a new push, a bounded number of times; each PC keeps
// its own devices, so their commits never touch the same file.
#pragma once

#include "plixa_site/site_state.h"

// Pushes HEAD to the upstream, setting state.history.pushed or push_error,
// and the commit to what HEAD became after a rebase.
void push_history(site_state& state);
