// A directory server that accepts the connection and never answers.
import assert from 'node:assert/strict';
import net from 'node:net';
import os from 'node:os';
import { after, before, test } from 'node:test';

import { call, DOMAIN, Fixture, loadAddon } from './fixture.mjs';

const fixture = new Fixture();
const sockets = [];
let silent;
let addon;

before(async () => {
  await fixture.start();
  silent = net.createServer((s) => sockets.push(s));
  await new Promise((r) => silent.listen(0, '127.0.0.1', r));
  const localAppData = fixture.writeSettings({ ldap_uri: `ldap://localhost:${silent.address().port}`, ldap_domain: DOMAIN });
  Object.assign(process.env, fixture.clientEnv(), { LOCALAPPDATA: localAppData });
  addon = await loadAddon();
});
after(async () => {
  sockets.forEach((s) => s.destroy());
  await new Promise((r) => silent.close(r));
  await fixture.stop();
});

test('details report failure and keep the names already known', async () => {
  const [ok, details, user, domain] = await call(addon.collectUserDetails);
  assert.equal(ok, false);
  assert.equal(details.Email, '');
  assert.equal(user, os.userInfo().username);
  assert.equal(domain, DOMAIN);
});

test('a failed group check makes every later name -1 without asking', async () => {
  const before = sockets.length;
  const [results] = await call(addon.isUserInGroup, ['a', 'b', 'c']);
  assert.deepEqual(results, [-1, -1, -1]);
  // one refetch of the details and one group query; none for "b" and "c"
  assert.equal(sockets.length - before, 2);
});
