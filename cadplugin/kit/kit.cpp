#include "cadplugin/kit/kit.h"

#include <cstring>

#include "cadplugin/kit/dwg_reader.h"
#include "cadplugin/kit/dxf_reader.h"

namespace cadkit {

void read_drawing(const uint8_t *data, size_t size, Database &db) {
  if (data == nullptr || size == 0) throw KitError(KitResult::kNotADrawing);
  if (dwg_looks_like(data, size) && !dxf_looks_like(data, size)) {
    dwg_read(data, size, db);
    return;
  }
  dxf_read(data, size, db);
}

namespace {

bool counted_paper(const Database &db, const Layout &l) {
  if (l.model) return false;
  const BlockRecord *b = db.layout_block(l);
  return b != nullptr && b->has_live_entity();
}

}  // namespace

std::string layout_by_index(const Database &db, int index) {
  if (index < 0) throw KitError(KitResult::kInvalidIndex, "layout index");
  std::string model;
  std::vector<std::string> papers;
  for (const Layout *l : db.sorted_layouts()) {
    if (l->model) {
      if (model.empty()) model = l->name;
    } else if (counted_paper(db, *l)) {
      papers.push_back(l->name);
    }
  }
  if (index == 0) return model;
  if (size_t(index) > papers.size()) return std::string();
  return papers[size_t(index) - 1];
}

int count_pages(const Database &db) {
  int count = 0;
  for (const Layout *l : db.sorted_layouts()) {
    if (l->model || counted_paper(db, *l)) ++count;
  }
  return count;
}

void filter_layers(Database &db, const int32_t *list) {
  if (list == nullptr) return;
  int i = 0;
  for (Layer *layer : db.live_layers()) {
    if (*list != -1 && *list == i) {
      layer->frozen = false;
      ++list;
    } else {
      layer->frozen = true;
    }
    ++i;
  }
}

}  // namespace cadkit
