// One Web Push message as a browser and its push service read it: the body
// decrypts (RFC 8291, aes128gcm) with the subscription's private key and
// auth secret to a notice of the expected text, and the Authorization
// header's VAPID JWT (RFC 8292) verifies with the server's public key, for
// the endpoint's origin, expiring within 24 hours.
'use strict';
const assert = require('node:assert');
const crypto = require('node:crypto');
const fs = require('node:fs');
const ece = require('http_ece');

const m = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const bytes = (text) => Buffer.from(text, 'base64url');

assert.strictEqual(m.contentEncoding, 'aes128gcm');
assert.ok(Number(m.ttl) > 0, `a TTL: ${m.ttl}`);

const browser = crypto.createECDH('prime256v1');
browser.setPrivateKey(bytes(m.privateKey));
assert.deepStrictEqual(browser.getPublicKey(), bytes(m.publicKey));
const plain = ece.decrypt(bytes(m.body), { version: 'aes128gcm', privateKey: browser, authSecret: m.auth });
const notice = JSON.parse(plain.toString('utf8'));
assert.strictEqual(notice.text, m.text);

const vapid = /^vapid t=([A-Za-z0-9_.-]+), k=([A-Za-z0-9_-]+)$/.exec(m.authorization);
assert.ok(vapid, `vapid t=JWT, k=KEY: ${m.authorization}`);
const [, jwt, k] = vapid;
assert.strictEqual(k, m.serverKey, 'the key the server hands to pages');
const point = bytes(k);
assert.strictEqual(point.length, 65);
const key = crypto.createPublicKey({
  format: 'jwk',
  key: { kty: 'EC', crv: 'P-256', x: point.subarray(1, 33).toString('base64url'), y: point.subarray(33).toString('base64url') },
});
const [header, claims, signature] = jwt.split('.');
assert.strictEqual(JSON.parse(bytes(header)).alg, 'ES256');
assert.ok(crypto.verify('sha256', Buffer.from(`${header}.${claims}`), { key, dsaEncoding: 'ieee-p1363' }, bytes(signature)),
  'the JWT is signed with the server key');
const said = JSON.parse(bytes(claims));
assert.strictEqual(said.aud, m.audience);
const now = Date.now() / 1000;
assert.ok(said.exp > now && said.exp - now < 24 * 3600, `expires within 24 hours: ${said.exp - now} s`);
console.log(`decrypted: ${notice.text}`);
