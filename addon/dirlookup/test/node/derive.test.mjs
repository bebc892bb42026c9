// A user object without a given name: the first name comes from the common name.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { call, DOMAIN, Fixture, loadAddon, userEntry } from './fixture.mjs';

const fixture = new Fixture({ entry: userEntry({ givenName: null, cn: 'Doe, John', sn: 'Doe', memberOf: null }) });
let addon;

before(async () => {
  await fixture.start();
  const localAppData = fixture.writeSettings({ ldap_uri: `ldap://localhost:${fixture.ldapPort}`, ldap_domain: DOMAIN });
  Object.assign(process.env, fixture.clientEnv(), { LOCALAPPDATA: localAppData });
  addon = await loadAddon();
});
after(() => fixture.stop());

test('the first name is derived from the common name and the last name', async () => {
  const [ok, details] = await call(addon.collectUserDetails);
  assert.equal(ok, true);
  assert.equal(details.FirstName, 'John');
  assert.equal(details.LastName, 'Doe');
  assert.equal(details.Email, 'john.doe@dirlookup.test');
});

test('a user in no group is a member of none', async () => {
  assert.deepEqual(await call(addon.isUserInGroup, ['CN=Admins,OU=Groups,DC=dirlookup,DC=test']), [[0]]);
});
