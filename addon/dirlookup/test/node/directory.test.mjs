// The directory functions against a real slapd bound with the user's Kerberos ticket.
import assert from 'node:assert/strict';
import os from 'node:os';
import { after, before, test } from 'node:test';

import { call, DOMAIN, Fixture, loadAddon } from './fixture.mjs';

const fixture = new Fixture();
let addon;

before(async () => {
  await fixture.start();
  const localAppData = fixture.writeSettings({ ldap_uri: `ldap://localhost:${fixture.ldapPort}`, ldap_domain: DOMAIN });
  Object.assign(process.env, fixture.clientEnv(), { LOCALAPPDATA: localAppData });
  addon = await loadAddon();
});
after(() => fixture.stop());

const expectedDetails = {
  FirstName: 'John', LastName: 'Doe', Email: 'john.doe@dirlookup.test',
  City: 'Aarhus', Country: 'Denmark', Office: 'Building 7',
};

test('the user, the domain and the directory details', async () => {
  const [ok, details, user, domain] = await call(addon.collectUserDetails);
  assert.equal(ok, true);
  assert.deepEqual({ ...details }, expectedDetails);
  assert.equal(user, os.userInfo().username);
  assert.equal(domain, DOMAIN);
  assert.deepEqual(await call(addon.getUserAndDomainNames), [os.userInfo().username, DOMAIN]);
});

test('membership is exact and in the order asked', async () => {
  const [results] = await call(addon.isUserInGroup, [
    'CN=Admins,OU=Groups,DC=dirlookup,DC=test',
    'cn=admins,ou=groups,dc=dirlookup,dc=test',
    'CN=Nobody,OU=Groups,DC=dirlookup,DC=test',
    'CN=Headset Users,OU=Groups,DC=dirlookup,DC=test',
  ]);
  assert.deepEqual(results, [1, 0, 0, 1]);
  assert.deepEqual(await call(addon.isUserInGroup, []), [[]]);
});

test('answers within a day come from the first query', async () => {
  await fixture.stopSlapd();
  const [ok, details] = await call(addon.collectUserDetails);
  assert.equal(ok, true);
  assert.deepEqual({ ...details }, expectedDetails);
  assert.deepEqual(await call(addon.isUserInGroup, ['CN=Admins,OU=Groups,DC=dirlookup,DC=test']), [[1]]);
});
