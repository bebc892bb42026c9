// A user object without a given name whose common name does not hold the last name.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { call, DOMAIN, Fixture, loadAddon, userEntry } from './fixture.mjs';

const fixture = new Fixture({ entry: userEntry({ givenName: null, cn: 'Smith, Jane', sn: 'Doe' }) });
let addon;

before(async () => {
  await fixture.start();
  const localAppData = fixture.writeSettings({ ldap_uri: `ldap://localhost:${fixture.ldapPort}`, ldap_domain: DOMAIN });
  Object.assign(process.env, fixture.clientEnv(), { LOCALAPPDATA: localAppData });
  addon = await loadAddon();
});
after(() => fixture.stop());

test('the first name stays empty and the rest of the record is fresh', async () => {
  const [ok, details, user, domain] = await call(addon.collectUserDetails);
  assert.equal(ok, true);
  assert.deepEqual({ ...details }, {
    FirstName: '', LastName: 'Doe', Email: 'john.doe@dirlookup.test',
    City: 'Aarhus', Country: 'Denmark', Office: 'Building 7',
  });
  assert.equal(domain, DOMAIN);
  assert.ok(user.length > 0);
});
