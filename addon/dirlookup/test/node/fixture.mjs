// A throwaway directory for the add-on's suite, all in one temporary folder and on
// loopback ports the system picks: an MIT KDC with its own realm, a slapd that knows the
// KDC's service key and a test schema (user, sAMAccountName, memberOf), the user's ticket
// in a private credential cache, a plain HTTP proxy that records what it is asked and a
// server of proxy configuration scripts. Runs as the test user, root included.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

export const REALM = 'DIRLOOKUP.TEST';
export const DOMAIN = 'dirlookup.test';
export const BASE = 'dc=dirlookup,dc=test';

const userName = os.userInfo().username;

// Servers and tools run without the sanitizer runtime the suite's node may have preloaded.
function cleanEnv(extra) {
  const env = { ...process.env, ...extra };
  delete env.LD_PRELOAD;
  delete env.ASAN_OPTIONS;
  return env;
}

function run(cmd, args, env, input) {
  const r = spawnSync(cmd, args, { env: cleanEnv(env), input, encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`${cmd} ${args.join(' ')} failed (${r.status}): ${r.stderr}${r.stdout}`);
  return r.stdout;
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.on('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

async function waitFor(what, check, timeoutMs = 30000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    try {
      if (await check()) return;
    } catch {}
    if (Date.now() > end) throw new Error(`fixture: ${what} did not come up ${check.lastError?.() ?? ''}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

function listen(server) {
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server.address().port)));
}

export function userEntry(overrides = {}) {
  const attrs = {
    cn: 'Doe, John',
    sn: 'Doe',
    givenName: 'John',
    mail: 'john.doe@dirlookup.test',
    l: 'Aarhus',
    co: 'Denmark',
    physicalDeliveryOfficeName: 'Building 7',
    memberOf: ['CN=Headset Users,OU=Groups,DC=dirlookup,DC=test', 'CN=Admins,OU=Groups,DC=dirlookup,DC=test'],
    ...overrides,
  };
  return attrs;
}

function ldif(attrs) {
  const lines = [
    `dn: ${BASE}`, 'objectClass: dcObject', 'objectClass: organization', 'dc: dirlookup', 'o: dirlookup', '',
    `dn: ou=people,${BASE}`, 'objectClass: organizationalUnit', 'ou: people', '',
    `dn: cn=${attrs.cn.replace(/,/g, '\\,')},ou=people,${BASE}`, 'objectClass: user', `sAMAccountName: ${userName}`,
  ];
  for (const [k, v] of Object.entries(attrs)) {
    if (v === null || v === undefined) continue;
    for (const one of Array.isArray(v) ? v : [v]) lines.push(`${k}: ${one}`);
  }
  // A second object of the class that the account-name search must not pick.
  lines.push('', `dn: cn=Other Person,ou=people,${BASE}`, 'objectClass: user', 'cn: Other Person', 'sn: Person',
    'sAMAccountName: someone-else', 'mail: other@dirlookup.test', '');
  return lines.join('\n');
}

// memberOf holds its values as written (a directory string), as Active Directory returns them.
const schema = `
attributetype ( 1.3.6.1.4.1.4203.666.11.901.1 NAME 'sAMAccountName'
  EQUALITY caseIgnoreMatch SUBSTR caseIgnoreSubstringsMatch
  SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 SINGLE-VALUE )
attributetype ( 1.3.6.1.4.1.4203.666.11.901.2 NAME 'memberOf'
  EQUALITY caseIgnoreMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )
objectclass ( 1.3.6.1.4.1.4203.666.11.901.3 NAME 'user' SUP inetOrgPerson STRUCTURAL
  MAY ( sAMAccountName $ memberOf $ co ) )
`;

export class Fixture {
  constructor({ entry = userEntry(), directory = true } = {}) {
    this.entry = entry;
    this.withDirectory = directory;
    this.children = [];
    this.servers = [];
    this.proxied = [];
  }

  async start() {
    this.dir = fs.mkdtempSync(path.join(os.tmpdir(), 'dirlookup-fixture-'));
    await this.startHttp();
    if (this.withDirectory) {
      await this.startKdc();
      await this.startSlapd();
    }
    return this;
  }

  async startHttp() {
    this.proxy = http.createServer((req, res) => {
      this.proxied.push({ method: req.method, url: req.url });
      res.end('via-fixture-proxy');
    });
    this.proxyPort = await listen(this.proxy);
    this.scriptRequests = [];
    this.scripts = http.createServer((req, res) => {
      this.scriptRequests.push({ url: req.url, userAgent: req.headers['user-agent'] });
      if (req.url !== '/proxy.pac') {
        res.statusCode = 404;
        res.end();
        return;
      }
      res.setHeader('Content-Type', 'application/x-ns-proxy-autoconfig');
      res.end(`function FindProxyForURL(url, host) {
  if (host == "direct.example") return "DIRECT";
  return "PROXY 127.0.0.1:${this.proxyPort}; DIRECT";
}`);
    });
    this.scriptPort = await listen(this.scripts);
    this.servers.push(this.proxy, this.scripts);
  }

  async startKdc() {
    const d = this.dir;
    this.kdcPort = await freePort();
    fs.writeFileSync(path.join(d, 'krb5.conf'), `[libdefaults]
 default_realm = ${REALM}
 dns_lookup_kdc = false
 dns_lookup_realm = false
 rdns = false
 dns_canonicalize_hostname = false
 udp_preference_limit = 1
[realms]
 ${REALM} = {
  kdc = 127.0.0.1:${this.kdcPort}
 }
[domain_realm]
 localhost = ${REALM}
`);
    fs.writeFileSync(path.join(d, 'kdc.conf'), `[kdcdefaults]
 kdc_listen = 127.0.0.1:${this.kdcPort}
 kdc_tcp_listen = 127.0.0.1:${this.kdcPort}
[realms]
 ${REALM} = {
  database_name = ${d}/principal
  key_stash_file = ${d}/stash
  acl_file = ${d}/kadm5.acl
  kdc_listen = 127.0.0.1:${this.kdcPort}
  kdc_tcp_listen = 127.0.0.1:${this.kdcPort}
 }
[logging]
 kdc = FILE:${d}/kdc.log
`);
    fs.writeFileSync(path.join(d, 'kadm5.acl'), '');
    this.krbEnv = { KRB5_CONFIG: path.join(d, 'krb5.conf'), KRB5_KDC_PROFILE: path.join(d, 'kdc.conf') };
    run('kdb5_util', ['create', '-s', '-r', REALM, '-P', `throwaway-${process.pid}`], this.krbEnv);
    const kadmin = (q) => run('kadmin.local', ['-r', REALM, '-q', q], this.krbEnv);
    kadmin('addprinc -randkey ldap/localhost');
    kadmin(`ktadd -k ${d}/slapd.keytab ldap/localhost`);
    kadmin(`addprinc -randkey ${userName}`);
    kadmin(`ktadd -k ${d}/user.keytab ${userName}`);
    this.spawnServer('krb5kdc', ['-n', '-P', path.join(d, 'kdc.pid')], this.krbEnv);
    this.ccache = `FILE:${d}/ccache`;
    await waitFor('the KDC', () => {
      const r = spawnSync('kinit', ['-k', '-t', `${d}/user.keytab`, '-c', this.ccache, `${userName}@${REALM}`],
        { env: cleanEnv(this.krbEnv), encoding: 'utf8' });
      this.lastError = r.stderr;
      return r.status === 0;
    });
  }

  async startSlapd() {
    const d = this.dir;
    fs.mkdirSync(path.join(d, 'db'));
    fs.writeFileSync(path.join(d, 'test.schema'), schema);
    const peer = `gidNumber=${process.getgid()}+uidNumber=${process.getuid()},cn=peercred,cn=external,cn=auth`;
    fs.writeFileSync(path.join(d, 'slapd.conf'), `include /etc/ldap/schema/core.schema
include /etc/ldap/schema/cosine.schema
include /etc/ldap/schema/inetorgperson.schema
include ${d}/test.schema
pidfile ${d}/slapd.pid
argsfile ${d}/slapd.args
modulepath /usr/lib/ldap
moduleload back_mdb
sasl-host localhost
sasl-realm ${REALM}
database mdb
maxsize 10485760
suffix "${BASE}"
rootdn "${peer}"
directory ${d}/db
access to * by users read by * none
`);
    this.ldapPort = await freePort();
    this.ldapi = path.join(d, 'ldapi');
    const ldapiUri = `ldapi://${encodeURIComponent(this.ldapi)}`;
    this.slapd = this.spawnServer('/usr/sbin/slapd',
      ['-f', path.join(d, 'slapd.conf'), '-h', `ldap://127.0.0.1:${this.ldapPort}/ ${ldapiUri}`, '-d', '0'],
      { ...this.krbEnv, KRB5_KTNAME: `FILE:${d}/slapd.keytab` });
    await waitFor('slapd', () => fs.existsSync(this.ldapi) &&
      spawnSync('ldapwhoami', ['-Q', '-Y', 'EXTERNAL', '-H', ldapiUri], { env: cleanEnv() }).status === 0);
    fs.writeFileSync(path.join(d, 'data.ldif'), ldif(this.entry));
    run('ldapadd', ['-Q', '-Y', 'EXTERNAL', '-H', ldapiUri, '-f', path.join(d, 'data.ldif')]);
    this.ldapiUri = ldapiUri;
  }

  spawnServer(cmd, args, env) {
    const child = spawn(cmd, args, { env: cleanEnv(env), stdio: ['ignore', 'ignore', 'pipe'] });
    child.stderrText = '';
    child.stderr.on('data', (b) => { child.stderrText += b; });
    this.children.push(child);
    return child;
  }

  async stopSlapd() {
    if (!this.slapd || this.slapd.exitCode !== null) return;
    const gone = new Promise((r) => this.slapd.once('exit', r));
    this.slapd.kill('SIGTERM');
    await gone;
  }

  // The add-on's settings file, private to the user, under a LOCALAPPDATA of our own.
  writeSettings(values) {
    const folder = path.join(this.dir, 'localappdata', 'Ulvor', 'DirLookup');
    fs.mkdirSync(folder, { recursive: true });
    const file = path.join(folder, 'settings.txt');
    fs.writeFileSync(file, Object.entries(values).map(([k, v]) => `${k}=${v}\n`).join(''), { mode: 0o600 });
    fs.chmodSync(file, 0o600);
    return path.join(this.dir, 'localappdata');
  }

  // Environment for the add-on in this process: the user's ticket and the realm's configuration.
  clientEnv() {
    return { KRB5_CONFIG: path.join(this.dir, 'krb5.conf'), KRB5CCNAME: this.ccache };
  }

  async stop() {
    for (const c of this.children) {
      if (c.exitCode === null && c.signalCode === null) {
        const gone = new Promise((r) => c.once('exit', r));
        c.kill('SIGTERM');
        await Promise.race([gone, new Promise((r) => setTimeout(r, 3000))]);
        if (c.exitCode === null && c.signalCode === null) c.kill('SIGKILL');
      }
    }
    await Promise.all(this.servers.map((s) => new Promise((r) => { s.closeAllConnections?.(); s.close(() => r()); })));
    if (this.dir) fs.rmSync(this.dir, { recursive: true, force: true });
  }
}

// Loads the add-on the way the user interface's script host does.
export async function loadAddon() {
  const { createRequire } = await import('node:module');
  return createRequire(import.meta.url)(process.env.DIRLOOKUP_ADDON);
}

// Calls an asynchronous export and resolves with its callback's arguments.
export function call(fn, ...args) {
  return new Promise((resolve) => fn(...args, (...result) => resolve(result)));
}
