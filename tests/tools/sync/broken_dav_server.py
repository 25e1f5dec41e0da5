#!/usr/bin/env python3
"""A broken CardDAV server on 127.0.0.1 for the sync's tests: the first path component picks the
fault. Usage: broken_dav_server.py PORT [LOG]; each request is appended to LOG as
"METHOD PATH SCHEME STATUS" (SCHEME: the Authorization's scheme, "-" for none).

Logins (user ann, password s3cret): /auth/ offers SCRAM-SHA-256, Digest, NTLM and Basic and takes
Basic alone (as Cyrus IMAP's httpd can); /digest-only/ offers and takes Digest alone."""
import base64
import hashlib
import http.server
import re
import sys

BOOK = ('<?xml version="1.0"?><D:multistatus xmlns:D="DAV:" '
        'xmlns:C="urn:ietf:params:xml:ns:carddav"><D:response><D:href>/{0}/</D:href>'
        '<D:propstat><D:prop><D:resourcetype><D:collection/><C:addressbook/></D:resourcetype>'
        '</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>{1}'
        '</D:multistatus>')
MEMBER = ('<D:response><D:href>/{0}/{1}.vcf</D:href><D:propstat><D:prop><D:getetag>"1"'
          '</D:getetag>{2}</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat>'
          '</D:response>')
# /outside/ lists, besides its own card, one in another folder and one on another server.
FOREIGN = ['/other/x.vcf', 'http://127.0.0.2:1/outside/y.vcf']


def member_at(href, props=''):
    return ('<D:response><D:href>' + href + '</D:href><D:propstat><D:prop><D:getetag>"1"'
            '</D:getetag>' + props + '</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat>'
            '</D:response>')


def card(name, extra=''):
    return ('<C:address-data>BEGIN:VCARD&#13;\nVERSION:2.1&#13;\nN:' + name +
            ';Ann;;;&#13;\nTEL:555-0100&#13;\n' + extra + 'END:VCARD&#13;\n</C:address-data>')


NONCE = 'dcd98b7102dd2f0e8b11d0f600bfb0c093'


def md5(text):
    return hashlib.md5(text.encode()).hexdigest()


def digest_ok(method, authorization):
    fields = dict(re.findall(r'(\w+)="?([^",]*)"?', authorization[len('Digest '):]))
    ha1 = md5('ann:' + fields.get('realm', '') + ':s3cret')
    ha2 = md5(method + ':' + fields.get('uri', ''))
    want = md5(':'.join([ha1, NONCE, fields.get('nc', ''), fields.get('cnonce', ''),
                         fields.get('qop', ''), ha2]))
    return fields.get('username') == 'ann' and fields.get('response') == want


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def log_request(self, code='-', size='-'):
        if len(sys.argv) > 2:
            scheme = (self.headers.get('Authorization') or '-').split(' ')[0]
            with open(sys.argv[2], 'a') as log:
                log.write(f'{self.command} {self.path} {scheme} {code}\n')

    def refused(self, fault):
        if fault == 'digest-only':
            offers = ['Digest realm="book", nonce="' + NONCE + '", qop="auth"']
        else:
            offers = ['SCRAM-SHA-256 realm="book"',
                      'Digest realm="book", nonce="' + NONCE + '", qop="auth"',
                      'NTLM', 'Basic realm="book"']
        self.answer(401, b'who are you?', [('WWW-Authenticate', o) for o in offers])

    def logged_in(self, fault):
        authorization = self.headers.get('Authorization') or ''
        if fault == 'auth':
            return authorization == 'Basic ' + base64.b64encode(b'ann:s3cret').decode()
        return authorization.startswith('Digest ') and digest_ok(self.command, authorization)

    def answer(self, status, body=b'', headers=()):
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def handle_any(self):
        length = int(self.headers.get('Content-Length') or 0)
        request = self.rfile.read(length).decode('utf-8', 'replace')
        fault = self.path.strip('/').split('/')[0]
        if fault in ('auth', 'digest-only'):
            if not self.logged_in(fault):
                return self.refused(fault)
            if self.command == 'PUT':
                return self.answer(201, headers=[('ETag', '"new"')])
        depth = self.headers.get('Depth')
        multiget = 'addressbook-multiget' in request
        if fault == 'redirect-away':
            return self.answer(301, headers=[('Location', 'http://127.0.0.2:1/elsewhere/')])
        if fault == 'redirect-loop':
            return self.answer(302, headers=[('Location', self.path)])
        if self.command == 'PROPFIND' and depth == '0':
            return self.answer(207, BOOK.format(fault, '').encode())
        if fault == 'malformed':
            return self.answer(207, b'<D:multistatus xmlns:D="DAV:"><D:response><D:href>')
        if fault == 'huge':
            self.send_response(207)
            self.send_header('Content-Length', str(80 << 20))
            self.end_headers()
            try:
                for _ in range(80):
                    self.wfile.write(b' ' * (1 << 20))
            except OSError:
                pass
            return None
        if fault == 'fail-multiget' and multiget:
            return self.answer(503, b'busy', [('Retry-After', '0')])
        if self.command == 'PROPFIND':
            members = ''.join(MEMBER.format(fault, n, '') for n in ('a', 'b'))
            if fault == 'outside':
                members = MEMBER.format(fault, 'a', '') + ''.join(map(member_at, FOREIGN))
            return self.answer(207, BOOK.format(fault, members).encode())
        if multiget and fault == 'outside':
            members = MEMBER.format(fault, 'a', card('Gooda')) + ''.join(
                member_at(h, card('Foreign')) for h in FOREIGN)
            return self.answer(207, BOOK.format(fault, members).encode())
        if multiget and fault == 'missing':  # b is listed, and left out of the answer
            return self.answer(207, BOOK.format(fault, MEMBER.format(fault, 'a', card('Gooda'))).encode())
        if multiget:
            # Control bytes that XML lets through: DEL, C1, and quoted-printable escapes.
            evil = fault == 'control'
            name = 'Evil\x7f\u009b31m' if evil else 'Good'
            extra = 'NOTE;ENCODING=QUOTED-PRINTABLE:=1B[2Jwiped=07=0D&#13;\n' if evil else ''
            members = ''.join(MEMBER.format(fault, n, card(name + n, extra)) for n in ('a', 'b'))
            return self.answer(207, BOOK.format(fault, members).encode())
        return self.answer(405)

    do_PROPFIND = do_REPORT = do_GET = do_PUT = do_DELETE = handle_any


http.server.ThreadingHTTPServer(('127.0.0.1', int(sys.argv[1])), Handler).serve_forever()
