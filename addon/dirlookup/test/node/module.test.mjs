// The module as the user interface sees it: its exports, their checks, the proxy, the
// brand, the installer and the password pair. No directory is started here.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { call, Fixture, loadAddon } from './fixture.mjs';

const fixture = new Fixture({ directory: false });
let addon;

before(async () => {
  await fixture.start();
  fs.writeFileSync(path.join(fixture.dir, 'opener.sh'), '#!/bin/sh\necho "opened $1"\n[ "$1" = /pkgs/good.pkg ]\n',
    { mode: 0o700 });
  const localAppData = fixture.writeSettings({
    proxy_autoconfig_url: `http://127.0.0.1:${fixture.scriptPort}/proxy.pac`,
    installer_opener: path.join(fixture.dir, 'opener.sh'),
  });
  Object.assign(process.env, { LOCALAPPDATA: localAppData, PROGRAMDATA: path.join(fixture.dir, 'programdata') });
  process.env.http_proxy = `127.0.0.1:${fixture.proxyPort}`;
  process.env.no_proxy = 'bypassed.example,10.9.';
  delete process.env.https_proxy;
  delete process.env.HTTPS_PROXY;
  addon = await loadAddon();
});
after(() => fixture.stop());

test('the seven exports in order', () => {
  assert.deepEqual(Object.keys(addon), ['collectUserDetails', 'isUserInGroup', 'getUserAndDomainNames', 'getWebProxy',
    'setBrandName', 'runInstaller', 'getPasswordDetails']);
});

test('argument checks throw TypeErrors and queue nothing', () => {
  let called = false;
  const cb = () => { called = true; };
  const cases = [
    [() => addon.isUserInGroup(1, cb), 'arg1::Array'],
    [() => addon.getWebProxy(1, cb), 'arg1::String'],
    [() => addon.setBrandName({}), 'arg1::String'],
    [() => addon.runInstaller(), 'Expected first argument: String (path to .pkg)'],
    [() => addon.runInstaller(5, 'x'), 'Expected first argument: String (path to .pkg)'],
    [() => addon.collectUserDetails(), 'arg1::Function'],
    [() => addon.getUserAndDomainNames('no'), 'arg1::Function'],
    [() => addon.isUserInGroup([], 'no'), 'arg2::Function'],
    [() => addon.getWebProxy('http://x/'), 'arg2::Function'],
  ];
  for (const [fn, message] of cases) assert.throws(fn, (e) => e instanceof TypeError && e.message === message);
  return new Promise((r) => setImmediate(r)).then(() => assert.equal(called, false));
});

function through(proxy, url) {
  const { hostname, port } = new URL(proxy);
  return new Promise((resolve, reject) => {
    http.get({ host: hostname, port, path: url }, (res) => {
      let body = '';
      res.on('data', (b) => { body += b; });
      res.on('end', () => resolve(body));
    }).on('error', reject);
  });
}

test('the proxy from the environment, and its bypass list', async () => {
  const [proxy] = await call(addon.getWebProxy, 'http://www.example.org/env');
  assert.equal(proxy, `http://127.0.0.1:${fixture.proxyPort}`);
  assert.equal(await through(proxy, 'http://www.example.org/env'), 'via-fixture-proxy');
  assert.deepEqual(fixture.proxied.at(-1), { method: 'GET', url: 'http://www.example.org/env' });
  assert.deepEqual(await call(addon.getWebProxy, 'http://host.bypassed.example/'), ['']);
  assert.deepEqual(await call(addon.getWebProxy, 'http://10.9.0.1/'), ['']);
});

test('the proxy from the configured script', async () => {
  // no https_proxy: the configured script answers for https URLs
  const [proxy] = await call(addon.getWebProxy, 'https://secure.example/pac');
  assert.equal(proxy, `http://127.0.0.1:${fixture.proxyPort}`);
  await through(proxy, 'http://secure.example/pac');
  assert.deepEqual(fixture.proxied.at(-1), { method: 'GET', url: 'http://secure.example/pac' });
  assert.deepEqual(await call(addon.getWebProxy, 'https://direct.example/'), ['']);
  assert.deepEqual(fixture.scriptRequests.at(-1), { url: '/proxy.pac', userAgent: 'PlimsollPro' });
});

test('the brand chooses the log file, and a word that would leave the folder is refused', () => {
  const programData = process.env.PROGRAMDATA;
  const logFile = path.join(programData, 'Ulvor', 'Ulvor Connect', 'logs', 'LdapConnect.log');
  fs.mkdirSync(path.dirname(logFile), { recursive: true });
  assert.equal(addon.setBrandName('Ulvor'), true);
  assert.equal(addon.setBrandName('../../elsewhere'), true);
  const text = fs.readFileSync(logFile, 'utf8');
  assert.match(text, /^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] ldapconnect::setBrandName : Set brand name Ulvor to file path success!\n/);
  assert.match(text, /Refused brand name/);
  assert.equal(fs.existsSync(path.join(programData, '..', 'elsewhere')), false);
});

test('the installer runs the opener with the package path', () => {
  const name = `dirlookup-node-${process.pid}`;
  const marker = `/tmp/${name}_Connect_SW_Update.txt`;
  try {
    assert.equal(addon.runInstaller('/pkgs/good.pkg', name), true);
    assert.equal(fs.existsSync(marker), true);
    assert.equal(addon.runInstaller('/pkgs/other.pkg', name), false);
    assert.equal(addon.runInstaller('/pkgs/good.pkg', '../x'), false);
  } finally {
    fs.rmSync(marker, { force: true });
  }
});

test('the password pair', () => {
  const details = addon.getPasswordDetails();
  assert.deepEqual(Object.keys(details), ['Password', 'Salt']);
  assert.equal(details.Password.length, 16);
  assert.equal(details.Salt.length, 8);
});
