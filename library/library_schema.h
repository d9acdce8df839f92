// The library's schema as one batch: connection PRAGMAs, then every table, index, full-text
// table and trigger, each created only when missing. Run on every open by the start-up thread.
#pragma once

namespace qv {

extern const char* const library_schema;

}  // namespace qv
