// A GCC plugin for sh4-linux-gnu-gcc 12 that turns off the SH back end's sh_treg_combine passes,
// which make optimised code wrong: when the register a conditional branch tests was loaded from
// memory, the pass can delete the load together with the tst, so that the branch reads a T bit
// nothing set (`int h(int *p) { return *p ? 5 : 9; }` becomes `mov #9,r0; bt .L; mov #5,r0` at
// -O2). -fdisable-rtl-sh_treg_combine2 cannot help: the target registers the pass after options
// are read, so the plugin overrides its gate instead. Used as -fplugin=no_treg_combine.so.
#include "gcc-plugin.h"
#include "plugin-version.h"
#include "tree-pass.h"

#include <cstring>

int plugin_is_GPL_compatible;

static void keep_pass_off(void* gate_result, void*) {
  if (current_pass && current_pass->name && std::strncmp(current_pass->name, "sh_treg_combine", 15) == 0) {
    *static_cast<bool*>(gate_result) = false;
  }
}

int plugin_init(struct plugin_name_args* info, struct plugin_gcc_version* version) {
  if (!plugin_default_version_check(version, &gcc_version)) return 1;
  register_callback(info->base_name, PLUGIN_OVERRIDE_GATE, keep_pass_off, nullptr);
  return 0;
}
