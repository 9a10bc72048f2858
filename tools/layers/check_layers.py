#!/usr/bin/env python3
"""Checks that every folder includes only the folders below it.

The layer order is the list in the "layers" block of docs/architecture.md: one folder a line,
from the bottom up. A folder's engine code may include its own headers and those of the folders
listed before it. Its script bindings (files named *Builtins.*, *Module.* or Vexa_Compatibility_*)
convert arguments and call the engine, so they may include any folder up to the last engine
folder, but not the module master or the program. Prints each offending include and exits 1 when
there is one.

It also checks that code above the VM calls script code only through the VM's one entry for
engine code (CallFromNative), which lets the collector run inside: the VM's raw call spellings,
whose callees never collect, are for the VM's own natives.

Usage: check_layers.py [<source root>]
"""
import os
import re
import sys

root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', '..'))
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCE = re.compile(r'\.(cpp|h|hpp|cc|inc)$')
VM_FOLDER = 'libs/twvm'
RAW_CALLS = re.compile(r'\b(CallScriptFunction|CallFunctionRecord|InvokeFunction|InvokeFunctionOnObject|'
                       r'ExecuteBytecode|RunFunctionWithGlobalThis)\s*\(')


def read_layers():
    text = open(os.path.join(root, 'docs', 'architecture.md'), encoding='utf-8').read()
    block = re.search(r'```layers\n(.*?)```', text, re.S)
    if not block:
        sys.exit('check_layers: docs/architecture.md has no ```layers block')
    folders = []
    for line in block.group(1).splitlines():
        line = line.split('#', 1)[0].strip()
        if line:
            folders.append(line)
    return folders


def is_binding(name):
    return bool(re.search(r'(Builtins|Module)\.(cpp|h)$', name)) or name.startswith('Vexa_Compatibility_')


def main():
    folders = read_layers()
    rank = {f: i for i, f in enumerate(folders)}
    # The include name "<folder>/File.h" names the folder under libs/ or platform/ (or app/, tools/).
    by_name = {f.split('/', 1)[1]: f for f in folders if f.count('/') == 1}
    top_engine = rank['libs/modules'] - 1
    missing = [f for f in folders if not os.path.isdir(os.path.join(root, f))]
    if missing:
        print('check_layers: listed folders that do not exist: ' + ' '.join(missing))
        return 1
    problems = []
    for folder in folders:
        base = os.path.join(root, folder)
        for dirpath, dirnames, files in os.walk(base):
            # A listed folder inside another (libs/base/buffer is not one) is checked on its own.
            dirnames[:] = [d for d in dirnames if os.path.relpath(os.path.join(dirpath, d), root) not in rank]
            for name in files:
                if not SOURCE.search(name):
                    continue
                path = os.path.join(dirpath, name)
                own = rank[folder]
                limit = top_engine if folder.startswith('libs/') and is_binding(name) and own <= top_engine else own
                text = open(path, encoding='utf-8', errors='replace').read()
                if own > rank[VM_FOLDER]:
                    for call in RAW_CALLS.findall(text):
                        problems.append(f'{os.path.relpath(path, root)}: calls {call}; engine code calls script '
                                        'code through CallFromNative')
                for include in INCLUDE.findall(text):
                    first = include.split('/', 1)[0]
                    if '/' not in include or first not in by_name:
                        continue  # a header of the same folder, or of a library from outside
                    target = by_name[first]
                    allowed = rank[target] <= limit
                    if include == 'modules/ModuleInits.h' and is_binding(name):
                        allowed = True  # bindings define the inits that the module master runs
                    if not allowed:
                        problems.append(f'{os.path.relpath(path, root)}: includes "{include}" ({target} is above {folder})')
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
