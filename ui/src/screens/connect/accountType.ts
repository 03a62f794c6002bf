// The account type of a side, asked by the prompt each time its screen opens and kept for the
// session.
import { useState } from 'react';
import { accountTypeKey, session, type Side } from '../../lib/pageState';

export type AccountType = 'personal' | 'business';

export function useAccountType(side: Side) {
  const [accountType, setAccountType] = useState(() => session.get(accountTypeKey(side)));
  const [promptOpen, setPromptOpen] = useState(true);

  const choose = (type: AccountType) => {
    setAccountType(type);
    session.set(accountTypeKey(side), type);
    setPromptOpen(false);
  };

  return { personal: accountType === 'personal', promptOpen, choose };
}
