// Regenerates url_cases.json: every case parsed by node's WHATWG URL implementation.
// Run: node vorb-base/testdata/make_url_cases.js > vorb-base/testdata/url_cases.json
'use strict';

const B = 'http://example.org/foo/bar';
const cases = [
  // Absolute URLs, special schemes, defaults and normalisation.
  ['http://example.com'], ['HTTP://EXAMPLE.COM/A?B#C'], ['https://example.com:443/'],
  ['https://example.com:8443/x'], ['http://example.com:80/'], ['http://example.com:0/'],
  ['http://example.com:00080/'], ['ws://example.com:80/'], ['wss://example.com:443/chat'],
  ['ftp://example.com:21/file'], ['ftp://example.com:22/file'], ['http://example.com:/'],
  ['http://example.com:65535/'], ['http://example.com:65536/'], ['http://example.com:8a/'],
  ['http://example.com:-1/'], ['  http://example.com/  '], ['\u0000http://example.com/\u001f'],
  ['ht\ttp://exa\nmple.com/pa\rth'], ['http:example.com/'], ['http:/example.com/'],
  ['http:\\\\example.com\\a\\b'], ['http:///example.com/'], ['https://////example.com///'],
  ['http://user:pass@host/'], ['http://user@host/'], ['http://:pass@host/'], ['http://@host/'],
  ['http://:@host/'], ['http://a:b:c@host/'], ['http://a@b@host/'], ['http://us er:p w@host/'],
  ['http://user@/'], ['http://user:pass@/'], ['http:/@/x'], ['http://'], ['http:///'],
  ['http://host/a/./b/../c'], ['http://host/a/b/../../..'], ['http://host/a/%2e/b/%2E%2e/c'],
  ['http://host/a/.%2E/b'], ['http://host/a/.'], ['http://host/a/..'], ['http://host/./'],
  ['http://host/a b/"c"/<d>/`e`/{f}/^g/|h|'], ['http://host/é/ü?é#é'], ['http://host/%zz/%41'],
  ['http://host/?q=a b&c="d"\'e\'<>'], ['sc://host/?q=a b\'e'], ['http://host/#a b"c`<>'],
  ['http://host/#'], ['http://host/?'], ['http://host/?#'], ['http://host/#?x'],
  ['http://host/path;x=1?y=2'], ['http://host\\path'],
  // Hosts: domains, IDNA, percent-encoding, forbidden characters.
  ['http://ExAmPlE.CoM./'], ['http://ex%41mple.com/'], ['http://faß.de/'], ['http://FAß.DE/'],
  ['http://münchen.de/'], ['http://xn--mnchen-3ya.de/'], ['http://XN--MNCHEN-3YA.de/'],
  ['http://日本語.jp/'], ['http://％４１.com/'], ['http://%ef%bc%85%ef%bc%94%ef%bc%91.com/'],
  ['http://a..b/'], ['http://-a-.com/'], ['http://ab--c.com/'], ['http://a_b.com/'],
  ['http://xn--a.com/'], ['http://xn--/'], ['http://%C2%AD/'], ['http://a\u00ADb/'],
  ['http://a%00b/'], ['http://a b/'], ['http://a<b/'], ['http://a^b/'], ['http://a|b/'],
  ['http://a%25b/'], ['http://a%/'], ['http://\u05D0\u0030.com/'],
  ['http://a\u200Cb.com/'], ['http://\u0661\u06F1.com/'], ['http://\uFFFD/'],
  ['http://\u3002/'], ['http://example\u3002com/'], ['http://a.b.c.d.e.f.g/'],
  ['http://' + 'a'.repeat(70) + '.com/'],
  // IPv4 and its numeric forms.
  ['http://192.168.0.1/'], ['http://192.168.0.257/'], ['http://0x7f.1/'], ['http://0177.0.0.1/'],
  ['http://2130706433/'], ['http://4294967295/'], ['http://4294967296/'], ['http://0x100000000/'],
  ['http://1.2.3.4.5/'], ['http://1.2.3.4./'], ['http://1.2.3.4../'], ['http://1.2.3/'],
  ['http://1.2/'], ['http://0x/'], ['http://0xg/'], ['http://09/'], ['http://08.1/'],
  ['http://1.2.3.08/'], ['http://foo.0x4/'], ['http://foo.09/'], ['http://0x.0x.0/'],
  ['http://256.0.0.1/'], ['http://1.256/'], ['http://1.2.65536/'], ['http://%31%32%37.1/'],
  ['http://１２７.０.０.１/'], ['http://1.2.3.4.a/'], ['http://a.1.2/'], ['http://999999999999999999999/'],
  ['sc://1.2.3.4/'], ['sc://0x7f.1/'],
  // IPv6.
  ['http://[::1]/'], ['http://[::]/'], ['http://[1:2:3:4:5:6:7:8]/'], ['http://[1:0:0:2::3:0]/'],
  ['http://[1::2:0:0:3]/'], ['http://[0:0:1:0:0:0:0:1]/'], ['http://[1:0:0:0:1:0:0:0]/'],
  ['http://[::ffff:192.168.0.1]/'], ['http://[::127.0.0.1]/'], ['http://[ABCD::EF]:8080/'],
  ['http://[1:2:3:4:5:6:7:8:9]/'], ['http://[1::2::3]/'], ['http://[:1]/'], ['http://[1:]/'],
  ['http://[::1.2.3]/'], ['http://[::1.2.3.4.5]/'], ['http://[::01.2.3.4]/'], ['http://[::1.2.3.256]/'],
  ['http://[12345::]/'], ['http://[::1/'], ['http://::1]/'], ['http://[g::]/'], ['http://[]/'],
  ['http://[1:2:3:4:5:6:1.2.3.4]/'], ['http://[1:2:3:4:5:6:7:1.2.3.4]/'], ['http://[::%31]/'],
  ['http://[0000:0000:0000:0000:0000:0000:0000:0001]/'], ['sc://[::1]/'], ['sc://[::1/'],
  // Non-special schemes, opaque paths and hosts.
  ['mailto:someone@example.com'], ['MAILTO:A@B?subject=hi there#x'], ['data:text/plain,a b'],
  ['data:foo #x'], ['javascript:alert(1)'], ['urn:isbn:0451450523'], ['sc:\u00e9\u0001\u007f'],
  ['sc://host/path'], ['sc://HoSt:99/p'], ['sc://h%C3%A9/'], ['sc://héllo/'], ['sc://a b/'],
  ['sc://a<b/'], ['sc://a%00b/'], ['sc://a\\b/'], ['sc://:1/'], ['sc://'], ['sc:///'], ['sc:///x'],
  ['sc://user@/'], ['sc://@/'], ['sc://host:65536/'], ['sc://host:/'], ['sc:/a/../../b'],
  ['sc:/.//x'], ['web+demo:/.//not-a-host/'], ['sc:a/./b'], ['sc://h/a\\b'], ['sc:?x'], ['sc:#x'],
  ['sc:'], ['a+b.c-d:x'], ['1a:x'], ['git+ssh://git@github.com/o/r.git'],
  // file URLs.
  ['file:///tmp/a.txt'], ['file://localhost/tmp'], ['file://LOCALHOST/tmp'], ['file://host/share'],
  ['file:/tmp'], ['file:tmp'], ['file:c:/x'], ['file:///C|/x'], ['file://C|/x'], ['file:///c:/..'],
  ['file://[::1]/x'], ['file://1.2.3/x'], ['file:'], ['file://'], ['file:///'], ['FILE:///A'],
  ['file:///a/b/../../..'], ['file:\\\\host\\share\\f'], ['file://host:80/x'], ['file://h ost/x'],
  // blob origins.
  ['blob:https://example.com:443/uuid'], ['blob:http://a:81/x'], ['blob:ftp://a/x'], ['blob:d3958f5c'],
  // Failures without a base.
  [''], ['  '], ['example.com'], ['/path'], ['//host/'], ['?q'], ['#f'], [':foo'], ['1http://x/'],
  ['http://ho st/'], ['http://host:12a/'], ['http://[::1]x/'], ['https://\u0000y/'], ['http://a#b/'],

  // Relative references against bases.
  ['g', B], ['./g', B], ['g/', B], ['/g', B], ['//g', B], ['?y', B], ['g?y', B], ['#s', B],
  ['g#s', B], ['g?y#s', B], [';x', B], ['g;x', B], ['', B], ['.', B], ['./', B], ['..', B],
  ['../', B], ['../g', B], ['../..', B], ['../../../g', B], ['/./g', B], ['/../g', B], ['g.', B],
  ['.g', B], ['g..', B], ['..g', B], ['g/./h', B], ['g/../h', B], ['\\g', B], ['\\\\g\\h', B],
  ['http:g', B], ['http:/g', B], ['https:g', B], ['HTTP://other/', B], ['  g  ', B],
  ['g\th', B], ['%2e%2E/x', B], ['#', B], ['?', B], ['//user:pw@h:1/p', B], ['///x', B],
  ['g', 'http://example.org/foo/bar?q#f'], ['', 'http://example.org/foo/bar?q#f'],
  ['#x', 'http://example.org/foo/bar?q#f'], ['x', 'http://h'], ['..', 'http://h/a'],
  ['g', 'sc://h/a/b'], ['/g', 'sc://h/a/b'], ['//g/x', 'sc://h/a/b'], ['?q', 'sc://h/a/b'],
  ['..', 'sc://h/a/b'], ['g', 'sc:/a/b'], ['//g', 'sc:/a/b'],
  ['#frag', 'mailto:a@b'], ['#frag', 'mailto:a@b?x#y'], ['x', 'mailto:a@b'], ['?x', 'data:a,b'],
  ['', 'mailto:a@b'], ['/x', 'mailto:a@b'], ['sc:x', 'mailto:a@b'],
  ['b', 'file:///a/c'], ['../b', 'file:///c:/a'], ['/x', 'file:///c:/a/b'], ['//h/x', 'file:///a'],
  ['?q', 'file:///a/b'], ['#f', 'file:///a/b?q'], ['c:/x', 'file:///a/b'], ['..', 'file:///c:'],
  ['x', 'file://host/a/b'], ['/x', 'file://host/a/b'], ['', 'file:///a?q#f'], ['d|', 'file:///c:/x'],
  ['file:x', 'file:///a/b'], ['file:', 'file:///a/b?q'], ['file:#f', 'file:///a/b?q'],
  ['/c:/x', 'file://h/y'], ['//localhost/c:/x', 'file://h/y'],
  ['http://x/', 'mailto:a@b'], ['g', 'http://[::1]:8080/a'],
];

const out = [];
for (const [input, base] of cases) {
  const c = { input };
  if (base !== undefined) c.base = base;
  try {
    const u = base === undefined ? new URL(input) : new URL(input, base);
    Object.assign(c, {
      href: u.href, origin: u.origin, protocol: u.protocol, username: u.username,
      password: u.password, hostname: u.hostname, port: u.port, pathname: u.pathname,
      search: u.search, hash: u.hash,
    });
  } catch (e) {
    c.failure = true;
  }
  out.push(c);
}
process.stdout.write(JSON.stringify(out, null, 1) + '\n');
