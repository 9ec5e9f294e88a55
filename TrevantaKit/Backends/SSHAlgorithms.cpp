/*
 * Holds the algorithm lists for an SSH session and hands them to libssh as comma-separated
 * options. Order matters: for ciphers, MACs and key exchanges, SSH picks the first client entry
 * that the server also supports. applyTo() uses the same cipher and MAC lists for both directions.
 */
#include "TrevantaKit/Backends/SSHAlgorithms.h"

#include <libssh/libssh.h>

namespace TrevantaKit::SSHAlgorithms {

// The GCM and ChaCha20-Poly1305 ciphers authenticate their own data, so macs() only matters when a
// CTR cipher is chosen.
QStringList ciphers() {
    return {"aes256-gcm@openssh.com",
            "aes128-gcm@openssh.com",
            "chacha20-poly1305@openssh.com",
            "aes256-ctr",
            "aes192-ctr",
            "aes128-ctr"};
}

QStringList macs() {
    // libssh offers the encrypt-then-MAC names it implements by itself; the plain HMACs follow,
    // the SHA-2 ones ahead of SHA-1 so that SHA-1 is chosen only where nothing else is left.
    return {"hmac-sha2-256-etm@openssh.com",
            "hmac-sha2-512-etm@openssh.com",
            "hmac-sha1-etm@openssh.com",
            "hmac-sha2-256",
            "hmac-sha2-512",
            "hmac-sha1"};
}

QStringList keyExchanges() {
    return {"curve25519-sha256",
            "curve25519-sha256@libssh.org",
            "ecdh-sha2-nistp256",
            "ecdh-sha2-nistp384",
            "ecdh-sha2-nistp521",
            "diffie-hellman-group18-sha512",
            "diffie-hellman-group16-sha512",
            "diffie-hellman-group-exchange-sha256",
            "diffie-hellman-group14-sha256",
            "diffie-hellman-group14-sha1"};
}

// The three RSA names use the same kind of key and differ in the signature hash; ssh-rsa, which
// signs with SHA-1, comes last.
QStringList hostKeyTypes() {
    return {"ssh-ed25519",
            "ecdsa-sha2-nistp521",
            "ecdsa-sha2-nistp384",
            "ecdsa-sha2-nistp256",
            "rsa-sha2-512",
            "rsa-sha2-256",
            "ssh-rsa"};
}

QStringList publicKeyTypes() {
    return hostKeyTypes();
}

bool applyTo(ssh_session_struct *session, QString *error) {
    const struct {
        ssh_options_e option;
        QStringList list;
    } settings[] = {
        {SSH_OPTIONS_CIPHERS_C_S, ciphers()},
        {SSH_OPTIONS_CIPHERS_S_C, ciphers()},
        {SSH_OPTIONS_HMAC_C_S, macs()},
        {SSH_OPTIONS_HMAC_S_C, macs()},
        {SSH_OPTIONS_KEY_EXCHANGE, keyExchanges()},
        {SSH_OPTIONS_HOSTKEYS, hostKeyTypes()},
        {SSH_OPTIONS_PUBLICKEY_ACCEPTED_TYPES, publicKeyTypes()},
    };
    // Stops at the first list libssh refuses; the options set before it stay on the session.
    for (const auto &s : settings) {
        const QByteArray value = s.list.join(QLatin1Char(',')).toLatin1();
        if (ssh_options_set(session, s.option, value.constData()) != SSH_OK) {
            if (error)
                *error = QString::fromUtf8(ssh_get_error(session));
            return false;
        }
    }
    return true;
}

} // namespace TrevantaKit::SSHAlgorithms
