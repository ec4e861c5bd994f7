// The ABIC decoding plug-in's binding.
#include "core/plugin_abic.h"

#include "core/plugin_binding.h"

int plugin_load_abic() { return plugin_load(PLUGIN_ABIC); }

AbicDecodeFn plugin_abic_decoder() {
  return reinterpret_cast<AbicDecodeFn>(plugin_entry(PLUGIN_ABIC, ABIC_DECODE));
}

void plugin_unload_abic() { plugin_unload(PLUGIN_ABIC); }
