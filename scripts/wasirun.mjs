// Runs a WASI program (a .wasm module) under node's WASI: the current
// folder is the program's own, its arguments follow the module's name, and
// its exit status is node's.
//   node --no-warnings scripts/wasirun.mjs PROGRAM.wasm ARGUMENT...
import { readFile } from 'node:fs/promises';
import { argv, env, exit } from 'node:process';
import { WASI } from 'node:wasi';

const wasi = new WASI({ version: 'preview1', args: argv.slice(2), env, preopens: { '.': '.' }, returnOnExit: true });
const module = await WebAssembly.compile(await readFile(argv[2]));
const instance = await WebAssembly.instantiate(module, wasi.getImportObject());
exit(wasi.start(instance));
