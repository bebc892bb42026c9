// Starts the directory fixture for a program outside Node (the benchmarks): writes the
// add-on's settings and the client environment to <folder>/ready.json, then keeps the
// servers up until its standard input ends.
import fs from 'node:fs';
import path from 'node:path';

import { DOMAIN, Fixture } from './fixture.mjs';

const out = process.argv[2];
const fixture = new Fixture();
await fixture.start();
const localAppData = fixture.writeSettings({ ldap_uri: `ldap://localhost:${fixture.ldapPort}`, ldap_domain: DOMAIN });
fs.writeFileSync(path.join(out, 'ready.json.tmp'), JSON.stringify({ LOCALAPPDATA: localAppData, ...fixture.clientEnv() }));
fs.renameSync(path.join(out, 'ready.json.tmp'), path.join(out, 'ready.json'));
process.stdin.resume();
process.stdin.on('end', async () => {
  await fixture.stop();
  process.exit(0);
});
